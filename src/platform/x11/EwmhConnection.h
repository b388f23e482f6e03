// The EWMH layer over one XcbConnection: the atoms, validated property reads and the server's time.
#pragma once

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/x11/XcbConnection.h"

namespace pavlune::platform::x11 {

class EwmhConnection {
public:
    using Clock = XcbConnection::Clock;
    template <class T>
    using Reply = XcbReply<T>;

    struct Atoms {
        xcb_atom_t gtkApplicationId = XCB_NONE;
        xcb_atom_t kdeDesktopFile = XCB_NONE;
        xcb_atom_t wmProtocols = XCB_NONE;
        xcb_atom_t wmDeleteWindow = XCB_NONE;
        xcb_atom_t wmTakeFocus = XCB_NONE;
        xcb_atom_t wmChangeState = XCB_NONE;
        xcb_atom_t utf8String = XCB_NONE;
        xcb_atom_t pavluneTime = XCB_NONE;
    };

    struct Property {
        xcb_atom_t type = XCB_NONE;
        std::uint8_t format = 0;
        std::vector<std::uint8_t> bytes;
        // The value as 32-bit items; empty unless the format is 32.
        std::vector<std::uint32_t> items32() const;
        std::string text() const { return std::string(bytes.begin(), bytes.end()); }
    };

    // Nothing when the display cannot be opened. `display` empty: $DISPLAY.
    static std::shared_ptr<EwmhConnection> open(const std::string& display = {});
    // The name the running window manager gives itself (_NET_WM_NAME on its check window); empty when none says.
    static std::string windowManagerName(const std::optional<std::string>& displayName);
    ~EwmhConnection();
    EwmhConnection(const EwmhConnection&) = delete;
    EwmhConnection& operator=(const EwmhConnection&) = delete;

    // The connection underneath, which owns the socket and every reply.
    XcbConnection& xcb() { return *connection_; }
    xcb_connection_t* raw() const { return connection_->get(); }
    xcb_ewmh_connection_t* ewmh() { return &ewmh_; }
    int screenNumber() const { return connection_->screenNumber(); }
    xcb_window_t root() const { return connection_->root(); }
    int fd() const { return connection_->fd(); }
    bool hasError() const { return connection_->hasError(); }
    const Atoms& atoms() const { return atoms_; }
    bool hasXRes() const { return hasXRes_; }
    // The bits of a resource id that tell one client's resources apart; the rest names the client.
    std::uint32_t resourceIdMask() const { return xcb_get_setup(raw())->resource_id_mask; }

    static Clock::time_point deadlineIn(double seconds) { return XcbConnection::deadlineIn(seconds); }
    template <class T>
    Reply<T> reply(unsigned int sequence, Clock::time_point deadline) {
        return connection_->reply<T>(sequence, deadline);
    }

    xcb_get_property_cookie_t requestProperty(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                                              std::uint32_t maxItems32);
    // The property's value, clamped to what the reply really holds; nothing when unset or on error.
    // `answered` tells an unset property (true) from a failed read (false).
    std::optional<Property> property(xcb_get_property_cookie_t cookie, Clock::time_point deadline,
                                     bool* answered = nullptr);
    std::optional<Property> readProperty(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                                         std::uint32_t maxItems32, Clock::time_point deadline);

    // Whether the window manager lists `atom` in _NET_SUPPORTED.
    bool wmSupports(xcb_atom_t atom, Clock::time_point deadline);

    // The server's current time, read from a property change on a private window; falls back to
    // XCB_CURRENT_TIME. Thread-safe; other events of this connection are dropped, so use it only
    // on connections that select none.
    xcb_timestamp_t serverTime(Clock::time_point deadline);

    void flush() { connection_->flush(); }

private:
    EwmhConnection() = default;
    bool init(const std::string& display);
    xcb_atom_t intern(const char* name);

    std::unique_ptr<XcbConnection> connection_;
    xcb_ewmh_connection_t ewmh_{};
    bool ewmhReady_ = false;
    xcb_window_t timeWindow_ = XCB_NONE;
    Atoms atoms_;
    bool hasXRes_ = false;
    std::mutex timeMutex_;
};

}  // namespace pavlune::platform::x11
