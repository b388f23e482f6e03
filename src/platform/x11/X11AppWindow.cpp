// Minimise, activate, raise and close requests for one managed window, and what the strip shows of it.
#include "platform/x11/X11AppWindow.h"

#include <xcb/xcb_icccm.h>

#include <algorithm>

#include "platform/Services.h"
#include "platform/Utf8Text.h"

namespace pavlune::platform::x11 {
namespace {

// Window requests become messages queued on one shared connection, and the window manager acts on
// them later, so a successful return means sent, not done. The member methods flush what they
// queue; the static request helpers leave that to their caller, except for the delayed retry,
// which flushes itself. The details handed to the constructor, as readDetails produces them,
// decide whether activation also switches the desktop.
constexpr double requestSeconds = 0.5;
constexpr std::uint32_t titleItems = 256;  // a title beyond 1 KiB is cut; the strip elides far sooner
// The EWMH value for a window shown on every desktop. It is no desktop index, so it must not be
// compared with the current one.
constexpr std::uint32_t allDesktops = 0xFFFFFFFF;
// Long enough for a manager to have handled the desktop change and what it sets off.
constexpr double refocusDelaySeconds = 0.15;

}  // namespace

// An unknown kind gives nothing, which callers can tell apart from the "unknown" subrole of a
// window whose type is known but is none of the first three.
std::optional<std::string> X11AppWindow::subrole() const {
    if (!kind_) return std::nullopt;
    switch (*kind_) {
        case X11WindowInfo::Kind::normal: return std::string(subroles::standardWindow);
        case X11WindowInfo::Kind::dialog: return std::string(subroles::dialog);
        case X11WindowInfo::Kind::floating: return std::string(subroles::floatingWindow);
        case X11WindowInfo::Kind::other: return std::string(subroles::unknown);
    }
    return std::nullopt;
}

// Serves setMinimized(false) and setMain(true), which have no input event to take a time from, so
// the server is asked for one. It sends the activation alone, without the desktop switch of the
// public overload.
void X11AppWindow::activate() {
    auto& c = *connection_;
    xcb_timestamp_t time = c.serverTime(EwmhConnection::deadlineIn(requestSeconds));
    xcb_ewmh_request_change_active_window(c.ewmh(), c.screenNumber(), window_, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER,
                                          time, XCB_NONE);
    c.flush();
}

void X11AppWindow::setMinimized(bool minimized) {
    if (!minimized) {
        activate();
        return;
    }
    auto& c = *connection_;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window_;
    event.type = c.atoms().wmChangeState;
    event.data.data32[0] = XCB_ICCCM_WM_STATE_ICONIC;
    // Sent to the root with the substructure masks because the window manager listens there; the
    // window to iconify is named inside the event.
    xcb_send_event(c.raw(), 0, c.root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    c.flush();
}

void X11AppWindow::setMain(bool main) {
    if (main) activate();
}

void X11AppWindow::raise() {
    auto& c = *connection_;
    if (c.wmSupports(c.ewmh()->_NET_RESTACK_WINDOW, EwmhConnection::deadlineIn(requestSeconds))) {
        xcb_ewmh_request_restack_window(c.ewmh(), c.screenNumber(), window_, XCB_NONE, XCB_STACK_MODE_ABOVE);
    } else {
        const std::uint32_t above = XCB_STACK_MODE_ABOVE;
        // Without the EWMH message this is an ordinary configure request, which the server
        // redirects to the manager when the window is a child of the root.
        xcb_configure_window(c.raw(), window_, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    }
    c.flush();
}

X11AppWindow::Details X11AppWindow::readDetails(EwmhConnection& c, xcb_window_t window,
                                               EwmhConnection::Clock::time_point deadline) {
    auto* ewmh = c.ewmh();
    // The four requests go out before the first reply is awaited. Reading a reply between them
    // would add a round trip for each.
    auto netName = c.requestProperty(window, ewmh->_NET_WM_NAME, c.atoms().utf8String, titleItems);
    auto wmName = c.requestProperty(window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, titleItems);
    auto desktop = c.requestProperty(window, ewmh->_NET_WM_DESKTOP, XCB_ATOM_CARDINAL, 1);
    auto current = c.requestProperty(c.root(), ewmh->_NET_CURRENT_DESKTOP, XCB_ATOM_CARDINAL, 1);
    Details details;
    auto name = c.property(netName, deadline);
    auto legacy = c.property(wmName, deadline);
    // A _NET_WM_NAME that is present but empty also falls back to WM_NAME. With neither, the title
    // stays empty.
    if (name && !name->bytes.empty()) {
        details.title = Utf8Text::repaired(name->text());
    } else if (legacy) {
        details.title = Utf8Text::repaired(legacy->text());
    }
    auto own = c.property(desktop, deadline);
    auto shown = c.property(current, deadline);
    const auto ownItems = own ? own->items32() : std::vector<std::uint32_t>{};
    const auto shownItems = shown ? shown->items32() : std::vector<std::uint32_t>{};
    // With own desktop 2 and current desktop 0, desktop becomes 2 and isOnOtherDesktop true. If
    // the current desktop could not be read, desktop is still 2 but the flag stays false, so
    // activation will not switch desktops on a guess.
    if (!ownItems.empty() && ownItems[0] != allDesktops) {
        details.desktop = ownItems[0];
        details.isOnOtherDesktop = !shownItems.empty() && shownItems[0] != ownItems[0];
    }
    return details;
}

// True means a request was queued, not that the window will close: the application may still ask
// the user or refuse.
bool X11AppWindow::requestClose(EwmhConnection& c, xcb_window_t window, xcb_timestamp_t time, bool managerCloses,
                                EwmhConnection::Clock::time_point deadline) {
    if (managerCloses) {
        xcb_ewmh_request_close_window(c.ewmh(), c.screenNumber(), window, time, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER);
        return true;
    }
    const auto& atoms = c.atoms();
    auto protocols = c.readProperty(window, atoms.wmProtocols, XCB_ATOM_ATOM, 32, deadline);
    auto items = protocols ? protocols->items32() : std::vector<std::uint32_t>{};
    // A WM_PROTOCOLS that is missing or was not read in time counts as an empty list, so nothing
    // is sent to a window that has not declared it understands the message.
    if (std::find(items.begin(), items.end(), atoms.wmDeleteWindow) == items.end()) return false;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atoms.wmProtocols;
    event.data.data32[0] = atoms.wmDeleteWindow;
    event.data.data32[1] = time;
    // With an empty event mask the server delivers the event to the client that created the
    // window, which is the one that must answer it.
    xcb_send_event(c.raw(), 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    return true;
}

bool X11AppWindow::activate(std::optional<std::uint32_t> eventTime) {
    auto& c = *connection_;
    const auto deadline = EwmhConnection::deadlineIn(requestSeconds);
    // A time from the triggering event saves a round trip and lets the manager order this request
    // against other user input.
    const xcb_timestamp_t time = eventTime ? *eventTime : c.serverTime(deadline);
    // Managers refuse (or only mark) an activation across desktops: the desktop is shown first, so the window
    // comes up where it lives.
    if (details_.isOnOtherDesktop && details_.desktop) {
        activateOnDesktop(connection_, window_, *details_.desktop, time);
    } else {
        xcb_ewmh_request_change_active_window(c.ewmh(), c.screenNumber(), window_, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER,
                                              time, XCB_NONE);
    }
    // One flush serves both branches, since activateOnDesktop returns with its two requests still
    // queued.
    c.flush();
    // Reports the health of the connection; a manager that ignores the request still yields true.
    return !c.hasError();
}

// Static, and given the shared pointer, because the delayed check may run after the window object
// is gone.
void X11AppWindow::activateOnDesktop(const std::shared_ptr<EwmhConnection>& connection, xcb_window_t window,
                                     std::uint32_t desktop, xcb_timestamp_t time) {
    auto& c = *connection;
    xcb_ewmh_request_change_current_desktop(c.ewmh(), c.screenNumber(), desktop, time);
    xcb_ewmh_request_change_active_window(c.ewmh(), c.screenNumber(), window, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER, time,
                                          XCB_NONE);
    auto scheduler = services().scheduler;
    // Without a scheduler the two requests above still stand; just the later check is dropped.
    if (!scheduler) return;
    // The weak pointer keeps a pending check from holding the connection open after its owners
    // have let it go.
    scheduler->postAfter(refocusDelaySeconds, [weak = std::weak_ptr<EwmhConnection>(connection), window] {
        auto again = weak.lock();
        if (!again || again->hasError()) return;
        auto& c = *again;
        const auto deadline = EwmhConnection::deadlineIn(requestSeconds);
        auto active = c.readProperty(c.root(), c.ewmh()->_NET_ACTIVE_WINDOW, XCB_ATOM_WINDOW, 1, deadline);
        const auto items = active ? active->items32() : std::vector<std::uint32_t>{};
        // The retry is skipped once the window is active. An unreadable property gives an empty
        // list and so leads to a second request.
        if (!items.empty() && items[0] == window) return;
        // A fresh server time is taken because the manager may treat the first one as older than
        // the focus change it has just made.
        xcb_ewmh_request_change_active_window(c.ewmh(), c.screenNumber(), window, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER,
                                              c.serverTime(deadline), XCB_NONE);
        c.flush();
    });
}

bool X11AppWindow::close() {
    auto& c = *connection_;
    // One deadline covers the support check, the server time and the protocol list together, so
    // close does not wait half a second for each.
    const auto deadline = EwmhConnection::deadlineIn(requestSeconds);
    const bool managerCloses = c.wmSupports(c.ewmh()->_NET_CLOSE_WINDOW, deadline);
    const bool sent = requestClose(c, window_, c.serverTime(deadline), managerCloses, deadline);
    c.flush();
    return sent && !c.hasError();
}

}  // namespace pavlune::platform::x11
