// Reads the window manager's client lists and describes client windows, pipelining the requests.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/linux/X11WindowInfo.h"
#include "platform/linux/EwmhConnection.h"

namespace pavlune::platform::linux_ {

class X11ClientScanner {
public:
    explicit X11ClientScanner(std::shared_ptr<EwmhConnection> connection) : connection_(std::move(connection)) {}

    const std::shared_ptr<EwmhConnection>& connection() const { return connection_; }

    // _NET_CLIENT_LIST (mapping order) or _NET_CLIENT_LIST_STACKING (bottom to top).
    std::optional<std::vector<xcb_window_t>> clientList(bool stacking, EwmhConnection::Clock::time_point deadline);
    // _NET_ACTIVE_WINDOW; nothing when no window is active or it cannot be read.
    std::optional<xcb_window_t> activeWindow(EwmhConnection::Clock::time_point deadline);
    // One description per window, in the same order. The owner pid comes from _NET_WM_PID, else
    // from X-Resource.
    std::vector<X11WindowInfo> describe(const std::vector<xcb_window_t>& windows,
                                        EwmhConnection::Clock::time_point deadline);

private:
    std::shared_ptr<EwmhConnection> connection_;
};

}  // namespace pavlune::platform::linux_
