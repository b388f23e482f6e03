// sway's IPC socket: requests answered in order on one connection, subscribed events on a second one.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/FileDescriptor.h"
#include "platform/posix/FdEventLoop.h"

namespace pavlune::platform::wayland {

class SwayIpc : public std::enable_shared_from_this<SwayIpc> {
public:
    struct CommandOutcome {
        bool success = false;
        std::string error;
    };

    // $SWAYSOCK; nothing when unset.
    static std::optional<std::string> socketFromEnvironment();
    // Nothing when the socket cannot be reached.
    static std::shared_ptr<SwayIpc> connect(const std::string& socketPath);

    // The reply to one request, parsed; nothing when sway does not answer in time, closes, or answers garbage.
    // Safe from any thread: requests wait for each other.
    std::optional<nlohmann::json> request(std::uint32_t type, const std::string& payload = {},
                                          std::chrono::milliseconds timeout = std::chrono::seconds(2));
    // Runs sway commands (";" or "," separated); one outcome per command, none when the request failed.
    std::vector<CommandOutcome> run(const std::string& commands);

    // Subscribes the event connection ("binding", "window", "workspace", "shutdown") and delivers each event
    // on the loop's thread, until this object goes.
    bool subscribe(const std::vector<std::string>& events, posix::FdEventLoop& loop);
    std::function<void(std::uint32_t type, const nlohmann::json& event)> onEvent;
    // sway closed the event connection (it quit or restarted).
    std::function<void()> onClosed;

private:
    SwayIpc(FileDescriptor requests, FileDescriptor events);
    void readEvents();

    std::mutex requestMutex_;
    FileDescriptor requests_;
    FileDescriptor events_;
    std::string eventBuffer_;
    std::unique_ptr<posix::FdEventLoop::Watch> watch_;
    bool closed_ = false;
};

}  // namespace pavlune::platform::wayland
