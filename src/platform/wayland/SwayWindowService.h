// An application's windows under sway for the window strip: from the IPC tree, most recently focused first,
// focused and closed by container. sway gives no picture of a window, so none is offered.
#pragma once

#include <memory>

#include "platform/WindowService.h"
#include "platform/wayland/SwayTree.h"

namespace pavlune::platform::wayland {

class SwayIpc;

// Main thread only: it asks sway over the connection the workspace uses.
class SwayWindowService : public WindowService {
public:
    explicit SwayWindowService(std::shared_ptr<SwayIpc> ipc) : ipc_(std::move(ipc)) {}

    // The window restorer asks from another thread: nothing is answered there (sway un-hides a window from the
    // scratchpad itself when it is focused).
    std::optional<std::vector<AppWindowRef>> windowsOf(pid_t pid, double timeoutSeconds) override;
    std::optional<std::vector<AppWindowRef>> switchableWindowsOf(pid_t pid, double timeoutSeconds) override;

private:
    std::shared_ptr<SwayIpc> ipc_;
};

}  // namespace pavlune::platform::wayland
