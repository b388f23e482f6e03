// Reads the window manager's client lists and describes client windows, pipelining the requests.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/types.h>
#include <xcb/res.h>

#include "platform/x11/X11WindowInfo.h"
#include "platform/x11/EwmhConnection.h"

namespace pavlune::platform::x11 {

class X11ClientScanner {
public:
    explicit X11ClientScanner(std::shared_ptr<EwmhConnection> connection);

    const std::shared_ptr<EwmhConnection>& connection() const { return connection_; }

    // WM_CLASS's two NUL-ended strings (instance, class) as valid UTF-8, whatever bytes the client wrote.
    static std::pair<std::string, std::string> decodeWmClass(std::string_view value);
    // _NET_CLIENT_LIST (mapping order) or _NET_CLIENT_LIST_STACKING (bottom to top).
    std::optional<std::vector<xcb_window_t>> clientList(bool stacking, EwmhConnection::Clock::time_point deadline);
    // _NET_ACTIVE_WINDOW; nothing when no window is active or it cannot be read.
    std::optional<xcb_window_t> activeWindow(EwmhConnection::Clock::time_point deadline);
    // One description per window, in the same order. The owner of a local client is the process X-Resource
    // finds at the other end of its connection, else the _NET_WM_PID it announces; a client whose
    // WM_CLIENT_MACHINE names another machine is its connection.
    std::vector<X11WindowInfo> describe(const std::vector<xcb_window_t>& windows,
                                        EwmhConnection::Clock::time_point deadline);
    // How many window descriptions (each one X-Resource query and eight property reads) this scanner has made.
    std::uint64_t windowsDescribed() const { return described_.load(std::memory_order_relaxed); }

    // Whether a WM_CLIENT_MACHINE value names the machine called `host`: the same name in any case, the same
    // first label when only one of them is qualified with a domain, or "localhost". An empty value or host
    // cannot set anything apart.
    static bool isThisMachine(std::string_view machine, std::string_view host);
    // The process at the other end of a local client's connection, as an X-Resource client-ids reply names it.
    static std::optional<pid_t> localClientPid(const xcb_res_query_client_ids_reply_t& reply);

private:
    std::shared_ptr<EwmhConnection> connection_;
    std::string host_;
    std::atomic<std::uint64_t> described_{0};
};

}  // namespace pavlune::platform::x11
