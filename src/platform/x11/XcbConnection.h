// An owned xcb connection to one X display and its replies, with the helpers every X11 client here shares.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace pavlune::platform::x11 {

// Owns one xcb reply (malloc'd by libxcb); every X11 reply in the tree is held this way.
struct XcbFree {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, XcbFree>;

class XcbConnection {
public:
    using Clock = std::chrono::steady_clock;

    // Nothing when the display cannot be opened. No name: $DISPLAY.
    static std::unique_ptr<XcbConnection> open(const std::optional<std::string>& displayName = std::nullopt);
    ~XcbConnection();
    XcbConnection(const XcbConnection&) = delete;
    XcbConnection& operator=(const XcbConnection&) = delete;

    xcb_connection_t* get() const { return connection_; }
    xcb_window_t root() const { return root_; }
    int screenNumber() const { return screenNumber_; }
    int fd() const { return xcb_get_file_descriptor(connection_); }
    bool hasError() const { return xcb_connection_has_error(connection_) != 0; }
    void flush() { xcb_flush(connection_); }

    // Waits for a checked request's verdict: nothing on success, else the X error code.
    std::optional<std::uint8_t> check(xcb_void_cookie_t cookie);
    // One round trip: every request sent before has been handled by the server when this returns.
    void sync();
    // Whether the server offers the extension with this protocol name.
    bool hasExtension(const std::string& name);

    // The reply to `cookie`, waiting as long as the server takes; nothing on an error.
    template <class T, class Cookie>
    XcbReply<T> reply(T* (*replyFunction)(xcb_connection_t*, Cookie, xcb_generic_error_t**), Cookie cookie) {
        xcb_generic_error_t* error = nullptr;
        XcbReply<T> result(replyFunction(connection_, cookie, &error));
        XcbReply<xcb_generic_error_t> dropped(error);
        return result;
    }

    static Clock::time_point deadlineIn(double seconds);
    // The reply to request `sequence`, or nothing on an error, a broken connection or the deadline
    // (an abandoned reply is discarded). Thread-safe.
    template <class T>
    XcbReply<T> reply(unsigned int sequence, Clock::time_point deadline) {
        return XcbReply<T>(static_cast<T*>(waitReply(sequence, deadline)));
    }
    // Waits until the socket has data or the deadline passes, in short slices: another thread may read our
    // reply into xcb's buffer without the socket becoming readable for us again.
    void waitReadable(Clock::time_point deadline) const;

private:
    XcbConnection(xcb_connection_t* connection, xcb_window_t root, int screenNumber)
        : connection_(connection), root_(root), screenNumber_(screenNumber) {}
    void* waitReply(unsigned int sequence, Clock::time_point deadline);

    xcb_connection_t* connection_;
    xcb_window_t root_;
    int screenNumber_;
};

}  // namespace pavlune::platform::x11
