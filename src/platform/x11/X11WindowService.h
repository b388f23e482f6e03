// The managed windows of a process, front to back, over a connection of its own.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/WindowService.h"
#include "platform/x11/X11ClientScanner.h"
#include "platform/x11/X11RunningApplication.h"

namespace pavlune::platform::x11 {

// Safe from any thread; calls run concurrently on one thread-safe connection, opened on first use
// and reopened after it broke.
class X11WindowService : public WindowService {
public:
    // `owners`: a workspace's record of which process owns each window; with it only the windows that may be the
    // application's own are described (each description costs the server an X-Resource query).
    explicit X11WindowService(std::string display = {},
                              std::shared_ptr<const X11RunningApplication::WindowOwners> owners = nullptr)
        : display_(std::move(display)), owners_(std::move(owners)) {}

    std::optional<std::vector<std::shared_ptr<AppWindow>>> windowsOf(pid_t pid, double timeoutSeconds) override;
    // Window descriptions made so far (each one costs an X-Resource query).
    std::uint64_t windowsDescribed();

private:
    std::shared_ptr<X11ClientScanner> scanner();

    std::string display_;
    std::shared_ptr<const X11RunningApplication::WindowOwners> owners_;
    std::mutex mutex_;
    std::shared_ptr<X11ClientScanner> scanner_;
};

}  // namespace pavlune::platform::x11
