// An owned xcb connection to one X display, with the helpers every X11 client here shares.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace pavlune::platform::linux_ {

// Owns one xcb reply (malloc'd by libxcb); every X11 reply in the tree is held this way.
struct XcbFree {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, XcbFree>;

class XcbConnection {
public:
    // Nothing when the display cannot be opened. No name: $DISPLAY.
    static std::unique_ptr<XcbConnection> open(const std::optional<std::string>& displayName = std::nullopt);
    ~XcbConnection();
    XcbConnection(const XcbConnection&) = delete;
    XcbConnection& operator=(const XcbConnection&) = delete;

    xcb_connection_t* get() const { return connection_; }
    xcb_window_t root() const { return root_; }
    int fd() const { return xcb_get_file_descriptor(connection_); }
    bool hasError() const { return xcb_connection_has_error(connection_) != 0; }
    void flush() { xcb_flush(connection_); }

    // Waits for a checked request's verdict: nothing on success, else the X error code.
    std::optional<std::uint8_t> check(xcb_void_cookie_t cookie);
    // One round trip: every request sent before has been handled by the server when this returns.
    void sync();
    // Whether the server offers the extension with this protocol name.
    bool hasExtension(const std::string& name);

private:
    XcbConnection(xcb_connection_t* connection, xcb_window_t root) : connection_(connection), root_(root) {}

    xcb_connection_t* connection_;
    xcb_window_t root_;
};

}  // namespace pavlune::platform::linux_
