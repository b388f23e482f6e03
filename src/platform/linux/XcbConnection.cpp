// Opening, checking and closing an xcb connection.
#include "platform/linux/XcbConnection.h"

#include <cstdlib>

namespace pavlune::platform::linux_ {

// Turns a display name into a live connection plus the root window of its default screen, and
// offers blocking helpers for checked requests, ordering and extension lookup.
std::unique_ptr<XcbConnection> XcbConnection::open(const std::optional<std::string>& displayName) {
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(displayName ? displayName->c_str() : nullptr, &screenNumber);
    // xcb_connect reports failure through the returned object rather than with null, and a failed
    // one must still be disconnected.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // A display of ":0.1" gives screenNumber 1, so one step reaches its screen.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0 || !screens.data) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::unique_ptr<XcbConnection>(new XcbConnection(connection, screens.data->root));
}

XcbConnection::~XcbConnection() { xcb_disconnect(connection_); }

std::optional<std::uint8_t> XcbConnection::check(xcb_void_cookie_t cookie) {
    xcb_generic_error_t* error = xcb_request_check(connection_, cookie);
    if (!error) return std::nullopt;
    const std::uint8_t code = error->error_code;
    std::free(error);
    return code;
}

void XcbConnection::sync() {
    // This request changes nothing; its reply matters because the server answers in order. The
    // reply is malloc'd and freed unread.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

bool XcbConnection::hasExtension(const std::string& name) {
    auto* reply = xcb_query_extension_reply(
        connection_, xcb_query_extension(connection_, static_cast<std::uint16_t>(name.size()), name.c_str()),
        nullptr);
    const bool present = reply && reply->present;
    std::free(reply);
    return present;
}

}  // namespace pavlune::platform::linux_
