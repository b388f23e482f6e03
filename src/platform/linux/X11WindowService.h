// The managed windows of a process, front to back, over a connection of its own.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/WindowService.h"
#include "platform/linux/X11ClientScanner.h"

namespace pavlune::platform::linux_ {

// Safe from any thread; calls run concurrently on one thread-safe connection, opened on first use
// and reopened after it broke.
class X11WindowService : public WindowService {
public:
    explicit X11WindowService(std::string display = {}) : display_(std::move(display)) {}

    std::optional<std::vector<std::shared_ptr<AppWindow>>> windowsOf(pid_t pid, double timeoutSeconds) override;

private:
    std::shared_ptr<X11ClientScanner> scanner();

    std::string display_;
    std::mutex mutex_;
    std::shared_ptr<X11ClientScanner> scanner_;
};

}  // namespace pavlune::platform::linux_
