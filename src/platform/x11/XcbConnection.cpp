// Opening, checking and closing an xcb connection, and waiting for its replies.
#include "platform/x11/XcbConnection.h"

#include <poll.h>
#include <xcb/xcbext.h>

#include <algorithm>

namespace pavlune::platform::x11 {

namespace {

// Opens a connection to one screen of a display and closes it again in the destructor. In between,
// replies are awaited in two ways: check() and sync() block for as long as the server takes, while
// waitReply() polls xcb against a deadline and sleeps in waitReadable() between polls. This
// constant is the longest single sleep, in milliseconds.
constexpr int sliceMs = 5;

}  // namespace

std::unique_ptr<XcbConnection> XcbConnection::open(const std::optional<std::string>& displayName) {
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(displayName ? displayName->c_str() : nullptr, &screenNumber);
    // xcb_connect() returns a connection object even on failure, so the error is read from it, and
    // it still has to be disconnected.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0 || !screens.data) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::unique_ptr<XcbConnection>(new XcbConnection(connection, screens.data->root, screenNumber));
}

XcbConnection::~XcbConnection() { xcb_disconnect(connection_); }

std::optional<std::uint8_t> XcbConnection::check(xcb_void_cookie_t cookie) {
    XcbReply<xcb_generic_error_t> error(xcb_request_check(connection_, cookie));
    if (!error) return std::nullopt;
    return error->error_code;
}

void XcbConnection::sync() { reply(&xcb_get_input_focus_reply, xcb_get_input_focus(connection_)); }

bool XcbConnection::hasExtension(const std::string& name) {
    auto present = reply(&xcb_query_extension_reply,
                         xcb_query_extension(connection_, static_cast<std::uint16_t>(name.size()), name.c_str()));
    return present && present->present;
}

XcbConnection::Clock::time_point XcbConnection::deadlineIn(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

void XcbConnection::waitReadable(Clock::time_point deadline) const {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The cast drops the fraction, so 1 is added: 0.4 ms left waits 1 ms instead of spinning on
    // zero waits, 40 ms left is cut to 5, and a deadline 3 ms gone gives 0.
    int ms = static_cast<int>(std::clamp<long long>(left.count() + 1, 0, sliceMs));
    pollfd p{fd(), POLLIN, 0};
    ::poll(&p, 1, ms);
}

void* XcbConnection::waitReply(unsigned int sequence, Clock::time_point deadline) {
    // A request still in the output buffer would get no answer, so it is sent before the first
    // poll.
    xcb_flush(connection_);
    for (;;) {
        void* result = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (xcb_poll_for_reply(connection_, sequence, &result, &error)) {
            // The poll also succeeds for an error reply; the result is then null and the error is
            // freed here.
            XcbReply<xcb_generic_error_t> dropped(error);
            return result;
        }
        if (hasError()) return nullptr;
        if (Clock::now() >= deadline) {
            xcb_discard_reply(connection_, sequence);
            return nullptr;
        }
        waitReadable(deadline);
    }
}

}  // namespace pavlune::platform::x11
