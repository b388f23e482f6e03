// The windows of one application, front to back, for restoring a minimised one.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/WindowSubroles.h"

namespace pavlune::platform {

class AppWindow {
public:
    virtual ~AppWindow() = default;
    // Nothing when the attribute cannot be read.
    virtual std::optional<std::string> subrole() const = 0;
    virtual std::optional<bool> isMinimized() const = 0;
    virtual void setMinimized(bool minimized) = 0;
    virtual void setMain(bool main) = 0;
    virtual void raise() = 0;
};

class WindowService {
public:
    virtual ~WindowService() = default;
    // Nothing when the list cannot be read within the timeout. Called off the main thread.
    virtual std::optional<std::vector<std::shared_ptr<AppWindow>>> windowsOf(pid_t pid,
                                                                            double timeoutSeconds) = 0;
};

}  // namespace pavlune::platform
