// A Wayland session never counts, even with Xwayland: its X server sees only X clients' keys.
#include "platform/x11/X11Permissions.h"

#include <xcb/xinput.h>
// xkb.h names a field "explicit"; C++ needs it renamed while the header is read.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <cstdlib>

#include "platform/x11/XcbConnection.h"

namespace pavlune::platform::x11 {

bool X11Permissions::sessionAllowsKeyboardAccess() const {
    if (const char* session = std::getenv("XDG_SESSION_TYPE"); session && std::string(session) == "wayland") {
        return false;
    }
    auto connection = XcbConnection::open(displayName_);
    if (!connection) return false;
    xcb_connection_t* c = connection->get();
    auto xkb = connection->reply(&xcb_xkb_use_extension_reply,
                                 xcb_xkb_use_extension(c, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION));
    const bool hasXkb = xkb && xkb->supported;
    if (!hasXkb || !connection->hasExtension("XInputExtension")) return false;
    auto version = connection->reply(&xcb_input_xi_query_version_reply, xcb_input_xi_query_version(c, 2, 0));
    const bool hasXInput2 = version && version->major_version >= 2;
    return hasXInput2;
}

}  // namespace pavlune::platform::x11
