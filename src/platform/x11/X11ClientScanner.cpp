// Client lists and per-window descriptions over one connection.
#include "platform/x11/X11ClientScanner.h"

#include <unistd.h>
#include <xcb/res.h>

#include <algorithm>
#include <cctype>
#include <string_view>
#include <tuple>

#include "platform/Utf8Text.h"

namespace pavlune::platform::x11 {
namespace {

// Reads properties of the root and of client windows and turns them into plain descriptions, with
// text repaired to valid UTF-8. Window ids such as those from clientList go into describe, which
// sends its requests for the whole list before it reads the first reply, so the cost does not grow
// by a round trip per window. Ownership is settled last for each window, from the client machine,
// X-Resource and the announced pid. What the server did not answer is left unset, and the caller's
// deadline is shared by the whole call.
constexpr std::uint32_t maxClients = 65536;
constexpr std::uint32_t maxAtoms = 64;
constexpr std::uint32_t maxTextItems = 256;  // 1 KiB of text

// XCB_NONE is refused first, so an atom without a value cannot match a zero item in the list.
bool contains(const std::vector<std::uint32_t>& items, xcb_atom_t atom) {
    return atom != XCB_NONE && std::find(items.begin(), items.end(), atom) != items.end();
}

// Accepts 8-bit data and cuts at the first NUL, since clients may store a terminator with the
// text: "abc\0" becomes "abc". A present but empty text stays an empty string, distinct from
// nothing.
std::optional<std::string> text(const std::optional<EwmhConnection::Property>& p) {
    if (!p || p->format != 8) return std::nullopt;
    std::string s = p->text();
    if (auto nul = s.find('\0'); nul != std::string::npos) s.erase(nul);
    return Utf8Text::repaired(s);
}

// Host names compare without regard to case. The cast matters because tolower is undefined for
// negative char values, and the size test keeps std::equal from reading past b.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

std::string hostName() {
    // The zeroed buffer and the one byte held back guarantee a terminator even if the name is cut
    // short. On failure the empty result makes isThisMachine accept any machine.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

}  // namespace

// The host name is read once here, so a later rename of the machine is not noticed by this
// scanner.
X11ClientScanner::X11ClientScanner(std::shared_ptr<EwmhConnection> connection)
    : connection_(std::move(connection)), host_(hostName()) {}

bool X11ClientScanner::isThisMachine(std::string_view machine, std::string_view host) {
    // Nothing to compare (no name said, or this host's own unknown) sets nothing apart.
    if (machine.empty() || host.empty() || sameName(machine, "localhost") || sameName(machine, host)) return true;
    const auto machineLabel = machine.substr(0, machine.find('.'));
    const auto hostLabel = host.substr(0, host.find('.'));
    // A short name may match a full one, but two full names must match whole, which was tested
    // above. So "box" and "box.lan" are the same machine, while "box.lan" and "box.home" are not.
    const bool oneQualified = (machineLabel.size() == machine.size()) != (hostLabel.size() == host.size());
    return oneQualified && sameName(machineLabel, hostLabel);
}

// WM_CLASS holds two NUL-terminated strings: "xterm\0XTerm\0" gives {"xterm", "XTerm"}. Without
// any NUL the whole value is the instance and the class stays empty.
std::pair<std::string, std::string> X11ClientScanner::decodeWmClass(std::string_view value) {
    // Names shown and stored: whatever bytes a client wrote, they are valid UTF-8 from here on.
    const auto nul = value.find('\0');
    std::string instance = Utf8Text::repaired(value.substr(0, nul));
    std::string klass;
    if (nul != std::string_view::npos) {
        const auto rest = value.substr(nul + 1);
        klass = Utf8Text::repaired(rest.substr(0, rest.find('\0')));
    }
    return {std::move(instance), std::move(klass)};
}

std::optional<std::vector<xcb_window_t>> X11ClientScanner::clientList(bool stacking,
                                                                      EwmhConnection::Clock::time_point deadline) {
    auto& c = *connection_;
    xcb_atom_t atom = stacking ? c.ewmh()->_NET_CLIENT_LIST_STACKING : c.ewmh()->_NET_CLIENT_LIST;
    bool answered = false;
    auto list = c.property(c.requestProperty(c.root(), atom, XCB_ATOM_WINDOW, maxClients), deadline, &answered);
    // No answer gives nothing, while an answer without the property gives an empty list, so a
    // caller can tell a failed read from a desktop without windows.
    if (!answered) return std::nullopt;
    std::vector<xcb_window_t> windows;
    if (list) {
        for (auto w : list->items32()) {
            if (w != XCB_NONE) windows.push_back(w);
        }
    }
    return windows;
}

// Unlike clientList, this gives nothing both when the read failed and when no window is active.
std::optional<xcb_window_t> X11ClientScanner::activeWindow(EwmhConnection::Clock::time_point deadline) {
    auto& c = *connection_;
    auto p = c.readProperty(c.root(), c.ewmh()->_NET_ACTIVE_WINDOW, XCB_ATOM_WINDOW, 1, deadline);
    if (!p) return std::nullopt;
    auto items = p->items32();
    if (items.empty() || items.front() == XCB_NONE) return std::nullopt;
    return items.front();
}

// The result has one entry per given window, in the same order; a window that has vanished keeps
// its entry with little more than its id.
std::vector<X11WindowInfo> X11ClientScanner::describe(const std::vector<xcb_window_t>& windows,
                                                      EwmhConnection::Clock::time_point deadline) {
    auto& c = *connection_;
    auto* ewmh = c.ewmh();
    const auto& atoms = c.atoms();
    described_.fetch_add(windows.size(), std::memory_order_relaxed);
    struct Cookies {
        xcb_get_property_cookie_t pid, type, state, transient, wmClass, gtk, kde, machine;
    };
    std::vector<Cookies> cookies;
    cookies.reserve(windows.size());
    for (auto w : windows) {
        // The order must follow the members of Cookies. They share one type, so a swap would
        // compile and mix up the properties.
        cookies.push_back({
            c.requestProperty(w, ewmh->_NET_WM_PID, XCB_ATOM_CARDINAL, 1),
            c.requestProperty(w, ewmh->_NET_WM_WINDOW_TYPE, XCB_ATOM_ATOM, maxAtoms),
            c.requestProperty(w, ewmh->_NET_WM_STATE, XCB_ATOM_ATOM, maxAtoms),
            c.requestProperty(w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 1),
            c.requestProperty(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, maxTextItems),
            c.requestProperty(w, atoms.gtkApplicationId, XCB_GET_PROPERTY_TYPE_ANY, maxTextItems),
            c.requestProperty(w, atoms.kdeDesktopFile, XCB_GET_PROPERTY_TYPE_ANY, maxTextItems),
            c.requestProperty(w, XCB_ATOM_WM_CLIENT_MACHINE, XCB_GET_PROPERTY_TYPE_ANY, maxTextItems),
        });
    }
    // X-Resource names the client owning each window (its resource base) and, for a local connection, the
    // process at the socket's other end, which a sandboxed client cannot misstate the way it can _NET_WM_PID.
    std::vector<xcb_res_query_client_ids_cookie_t> owners;
    if (c.hasXRes()) {
        owners.reserve(windows.size());
        for (auto w : windows) {
            // Both masks go in one query: the client's resource base is the fallback identity when
            // no usable pid comes back.
            xcb_res_client_id_spec_t spec{w, XCB_RES_CLIENT_ID_MASK_CLIENT_XID | XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
            owners.push_back(xcb_res_query_client_ids(c.raw(), 1, &spec));
        }
    }

    std::vector<X11WindowInfo> infos(windows.size());
    for (std::size_t i = 0; i < windows.size(); ++i) {
        auto& info = infos[i];
        info.window = windows[i];
        std::optional<pid_t> announcedPid;
        if (auto pid = c.property(cookies[i].pid, deadline)) {
            auto items = pid->items32();
            // Values that would not fit a positive pid_t are dropped. Negative numbers are kept
            // for clients without a local process, further down.
            if (!items.empty() && items[0] > 0 && items[0] <= 0x7fffffff) announcedPid = static_cast<pid_t>(items[0]);
        }
        bool typeAnswered = false, transientAnswered = false, stateAnswered = false;
        auto type = c.property(cookies[i].type, deadline, &typeAnswered);
        auto state = c.property(cookies[i].state, deadline, &stateAnswered);
        auto transient = c.property(cookies[i].transient, deadline, &transientAnswered);
        // An unanswered type request leaves the kind unset rather than passing the window off as
        // normal.
        if (typeAnswered) {
            std::optional<X11WindowInfo::Kind> kind;
            // The list runs in the client's order of preference. Types not recognised here are
            // skipped, so an unfamiliar type followed by DIALOG gives dialog.
            for (auto atom : type ? type->items32() : std::vector<std::uint32_t>{}) {
                if (atom == ewmh->_NET_WM_WINDOW_TYPE_NORMAL) kind = X11WindowInfo::Kind::normal;
                else if (atom == ewmh->_NET_WM_WINDOW_TYPE_DIALOG) kind = X11WindowInfo::Kind::dialog;
                else if (atom == ewmh->_NET_WM_WINDOW_TYPE_UTILITY || atom == ewmh->_NET_WM_WINDOW_TYPE_TOOLBAR ||
                         atom == ewmh->_NET_WM_WINDOW_TYPE_MENU)
                    kind = X11WindowInfo::Kind::floating;
                else if (atom == ewmh->_NET_WM_WINDOW_TYPE_DESKTOP || atom == ewmh->_NET_WM_WINDOW_TYPE_DOCK ||
                         atom == ewmh->_NET_WM_WINDOW_TYPE_SPLASH ||
                         atom == ewmh->_NET_WM_WINDOW_TYPE_DROPDOWN_MENU ||
                         atom == ewmh->_NET_WM_WINDOW_TYPE_POPUP_MENU || atom == ewmh->_NET_WM_WINDOW_TYPE_TOOLTIP ||
                         atom == ewmh->_NET_WM_WINDOW_TYPE_NOTIFICATION ||
                         atom == ewmh->_NET_WM_WINDOW_TYPE_COMBO || atom == ewmh->_NET_WM_WINDOW_TYPE_DND)
                    kind = X11WindowInfo::Kind::other;
                if (kind) break;  // the first type we know decides
            }
            // With no recognised type, a window that is transient for another counts as a dialog,
            // otherwise as normal. If that reply is missing too, the kind stays unset.
            if (!kind && transientAnswered) {
                bool isTransient = transient && !transient->items32().empty() && transient->items32()[0] != XCB_NONE;
                kind = isTransient ? X11WindowInfo::Kind::dialog : X11WindowInfo::Kind::normal;
            }
            info.kind = kind;
        }
        // An answer without the property means neither state is set, whereas no answer leaves both
        // fields as they were.
        if (stateAnswered) {
            auto items = state ? state->items32() : std::vector<std::uint32_t>{};
            info.isHidden = contains(items, ewmh->_NET_WM_STATE_HIDDEN);
            info.skipsTaskbar = contains(items, ewmh->_NET_WM_STATE_SKIP_TASKBAR);
        }
        if (auto cls = c.property(cookies[i].wmClass, deadline); cls && cls->format == 8) {
            std::string value = cls->text();
            auto nul = value.find('\0');
            std::tie(info.wmInstance, info.wmClass) = decodeWmClass(value);
        }
        info.gtkApplicationId = text(c.property(cookies[i].gtk, deadline));
        info.kdeDesktopFile = text(c.property(cookies[i].kde, deadline));
        info.clientMachine = text(c.property(cookies[i].machine, deadline));

        // Clearing the resource bits of a window id leaves its client's base: with mask 0x1fffff,
        // window 0x3a00007 gives 0x3a00000. The X-Resource answer below replaces this value when
        // there is one.
        std::uint32_t client = info.window & ~c.resourceIdMask();
        std::optional<pid_t> connectionPid;
        // owners is empty without X-Resource and otherwise runs parallel to windows, so the same
        // index fits.
        if (i < owners.size()) {
            if (auto r = c.reply<xcb_res_query_client_ids_reply_t>(owners[i].sequence, deadline)) {
                for (auto it = xcb_res_query_client_ids_ids_iterator(r.get()); it.rem;
                     xcb_res_client_id_value_next(&it)) {
                    client = it.data->spec.client;
                }
                connectionPid = localClientPid(*r);
            }
        }
        // A client on another machine has a pid from that machine's numbering, so both pids are
        // ignored for it; here the number could belong to an unrelated process.
        const bool remote = info.clientMachine && !isThisMachine(*info.clientMachine, host_);
        // The pid seen by the server comes before the one the client announces about itself.
        if (!remote && connectionPid) {
            info.pid = connectionPid;
        } else if (!remote && announcedPid) {
            info.pid = announcedPid;  // the server cannot tell: no X-Resource, or a connection over the network
        } else if (client != 0 && client <= 0x7fffffff) {
            // Over ssh the connection's process is the ssh daemon, shared by every client it forwards.
            info.pid = -static_cast<pid_t>(client);
            // Callers need this flag before using pid in process calls, where a negative number
            // can mean a process group.
            info.isLocalProcess = false;
        }
    }
    return infos;
}

std::optional<pid_t> X11ClientScanner::localClientPid(const xcb_res_query_client_ids_reply_t& reply) {
    for (auto it = xcb_res_query_client_ids_ids_iterator(&reply); it.rem; xcb_res_client_id_value_next(&it)) {
        // The reply can hold a value for each requested mask, so the resource base entry must be
        // passed over here.
        if (!(it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID)) continue;
        // A pid is exactly one 32-bit item; reading a value of length zero would run past it.
        if (xcb_res_client_id_value_value_length(it.data) != 1) continue;
        const std::uint32_t pid = *xcb_res_client_id_value_value(it.data);
        if (pid > 0 && pid <= 0x7fffffff) return static_cast<pid_t>(pid);
    }
    // Reached when the server offers no usable pid, which makes describe fall back to the
    // announced one for a window that is not remote.
    return std::nullopt;
}

}  // namespace pavlune::platform::x11
