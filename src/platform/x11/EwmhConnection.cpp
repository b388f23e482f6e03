// The EWMH atoms, property reads and server time over an XcbConnection.
#include "platform/x11/EwmhConnection.h"

#include <xcb/res.h>

#include <algorithm>
#include <cstring>

namespace pavlune::platform::x11 {

// Four bytes make one item and a remainder is dropped: 10 bytes give two items. The bytes are
// copied because the byte buffer promises no alignment for 32-bit reads.
std::vector<std::uint32_t> EwmhConnection::Property::items32() const {
    std::vector<std::uint32_t> items;
    if (format != 32) return items;
    items.resize(bytes.size() / 4);
    if (!items.empty()) std::memcpy(items.data(), bytes.data(), items.size() * 4);
    return items;
}

// When init fails, the half-built object is destroyed here, and ewmhReady_ tells the destructor
// whether there are atoms to wipe.
std::shared_ptr<EwmhConnection> EwmhConnection::open(const std::string& display) {
    std::shared_ptr<EwmhConnection> connection(new EwmhConnection());
    if (!connection->init(display)) return nullptr;
    return connection;
}

// The EWMH atoms are wiped before the connection underneath closes.
EwmhConnection::~EwmhConnection() {
    if (ewmhReady_) xcb_ewmh_connection_wipe(&ewmh_);
}

// Creates the atom when the server does not have it yet. Each call waits for its own reply, up to
// five seconds, and gives XCB_NONE without one.
xcb_atom_t EwmhConnection::intern(const char* name) {
    auto cookie = xcb_intern_atom(raw(), 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    auto r = reply<xcb_intern_atom_reply_t>(cookie.sequence, deadlineIn(5.0));
    return r ? r->atom : XCB_NONE;
}

bool EwmhConnection::init(const std::string& display) {
    connection_ = XcbConnection::open(display.empty() ? std::nullopt : std::optional<std::string>(display));
    if (!connection_) return false;
    xcb_connection_t* c = connection_->get();

    xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(c, &ewmh_);
    // Collecting the replies also frees the cookies.
    if (!cookies || !xcb_ewmh_init_atoms_replies(&ewmh_, cookies, nullptr)) return false;
    ewmhReady_ = true;
    // Screens count from zero and the EWMH data is kept per screen, so with one screen only number
    // 0 passes.
    if (connection_->screenNumber() >= ewmh_.nb_screens) return false;

    atoms_.gtkApplicationId = intern("_GTK_APPLICATION_ID");
    atoms_.kdeDesktopFile = intern("_KDE_NET_WM_DESKTOP_FILE");
    atoms_.wmProtocols = intern("WM_PROTOCOLS");
    atoms_.wmDeleteWindow = intern("WM_DELETE_WINDOW");
    atoms_.wmTakeFocus = intern("WM_TAKE_FOCUS");
    atoms_.wmChangeState = intern("WM_CHANGE_STATE");
    atoms_.utf8String = intern("UTF8_STRING");
    atoms_.pavluneTime = intern("_PAVLUNE_TIME");

    // This data belongs to the connection's cache and must not be freed.
    const xcb_query_extension_reply_t* res = xcb_get_extension_data(c, &xcb_res_id);
    if (res && res->present) {
        auto version = reply<xcb_res_query_version_reply_t>(xcb_res_query_version(c, 1, 2).sequence, deadlineIn(5.0));
        // Needs X-Resource 1.2, which added asking for a client's ids: 1.1 fails, 1.2 and 2.0
        // pass. No reply counts as no support.
        hasXRes_ = version && (version->server_major > 1 || (version->server_major == 1 && version->server_minor >= 2));
    }

    timeWindow_ = xcb_generate_id(c);
    // The values must stand in the order of their mask bits, override-redirect before event mask.
    // Override-redirect keeps the window manager away from the window, and the property events are
    // what serverTime waits for.
    const std::uint32_t values[] = {1, XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(c, 0, timeWindow_, root(), -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    xcb_flush(c);
    return !hasError();
}

// Only queues the request, so a caller can send several and then collect them with property(),
// paying for one round trip instead of many. The limit counts 4-byte units: 256 means at most 1024
// bytes, and a longer value is cut there.
xcb_get_property_cookie_t EwmhConnection::requestProperty(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                                                         std::uint32_t maxItems32) {
    return xcb_get_property(raw(), 0, window, property, type, 0, maxItems32);
}

std::optional<EwmhConnection::Property> EwmhConnection::property(xcb_get_property_cookie_t cookie,
                                                               Clock::time_point deadline, bool* answered) {
    auto r = reply<xcb_get_property_reply_t>(cookie.sequence, deadline);
    // Set before the checks below, so a property that is unset or has an odd format still counts
    // as answered.
    if (answered) *answered = r != nullptr;
    // When the property exists with another type than the one asked for, the server sends its real
    // type and no data, so the result is then a Property with empty bytes and not nothing.
    if (!r || r->type == XCB_NONE) return std::nullopt;
    if (r->format != 8 && r->format != 16 && r->format != 32) return std::nullopt;
    std::size_t length = static_cast<std::size_t>(std::max(0, xcb_get_property_value_length(r.get())));
    // The reply's length is in 4-byte units including padding: 5 bytes of text arrive with length
    // 2, so the limit is 8 and 5 remain.
    length = std::min(length, static_cast<std::size_t>(r->length) * 4);
    const auto* value = static_cast<const std::uint8_t*>(xcb_get_property_value(r.get()));
    Property property;
    property.type = r->type;
    property.format = r->format;
    // Copied, because the reply's memory is freed when this function returns.
    property.bytes.assign(value, value + length);
    return property;
}

// Sends and waits in one step; an unset property and a failed read look the same to the caller
// here.
std::optional<EwmhConnection::Property> EwmhConnection::readProperty(xcb_window_t window, xcb_atom_t atom,
                                                                   xcb_atom_t type, std::uint32_t maxItems32,
                                                                   Clock::time_point deadline) {
    return property(requestProperty(window, atom, type, maxItems32), deadline);
}

// Reads the list afresh on each call, up to 4096 atoms, so a changed window manager is noticed.
// False also covers a read that failed or ran past the deadline.
bool EwmhConnection::wmSupports(xcb_atom_t atom, Clock::time_point deadline) {
    auto supported = readProperty(root(), ewmh_._NET_SUPPORTED, XCB_ATOM_ATOM, 4096, deadline);
    if (!supported) return false;
    auto atoms = supported->items32();
    return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
}

xcb_timestamp_t EwmhConnection::serverTime(Clock::time_point deadline) {
    // Two threads polling the same queue could take each other's notices.
    std::lock_guard lock(timeMutex_);
    xcb_connection_t* c = raw();
    // Appending zero bytes leaves the property as it is but still makes the server send a change
    // notice, which carries its time.
    xcb_change_property(c, XCB_PROP_MODE_APPEND, timeWindow_, atoms_.pavluneTime, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(c);
    for (;;) {
        // This connection selects events on its private window only; anything else is dropped.
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            Reply<xcb_generic_event_t> owned(event);
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
                if (notify->window == timeWindow_ && notify->atom == atoms_.pavluneTime) return notify->time;
            }
        }
        // Checked after the queue is drained, so a notice already received is used even when the
        // deadline has passed.
        if (hasError() || Clock::now() >= deadline) return XCB_CURRENT_TIME;
        connection_->waitReadable(deadline);
    }
}

// Opens a connection of its own for the duration of the call, so no EwmhConnection is needed. Its
// replies are awaited without a deadline.
std::string EwmhConnection::windowManagerName(const std::optional<std::string>& displayName) {
    auto connection = XcbConnection::open(displayName);
    if (!connection) return {};
    xcb_connection_t* c = connection->get();
    auto atom = [c](const char* name) -> xcb_atom_t {
        XcbReply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
        return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    };
    const xcb_atom_t check = atom("_NET_SUPPORTING_WM_CHECK");
    const xcb_atom_t name = atom("_NET_WM_NAME");
    const xcb_atom_t utf8 = atom("UTF8_STRING");
    XcbReply<xcb_get_property_reply_t> checkReply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, connection->root(), check, XCB_ATOM_WINDOW, 0, 1), nullptr));
    // A window id takes four bytes; less means that no window manager has announced a check
    // window.
    if (!checkReply || xcb_get_property_value_length(checkReply.get()) < 4) return {};
    const xcb_window_t window = *static_cast<const xcb_window_t*>(xcb_get_property_value(checkReply.get()));
    XcbReply<xcb_get_property_reply_t> nameReply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, utf8, 0, 256), nullptr));
    if (!nameReply) return {};
    // A name stored under another type than UTF8_STRING comes back with no data, so it too ends as
    // an empty string.
    const int length = xcb_get_property_value_length(nameReply.get());
    if (length <= 0) return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(nameReply.get())),
                       static_cast<std::size_t>(length));
}

}  // namespace pavlune::platform::x11
