// An application's windows from sway's tree.
#include "platform/wayland/SwayWindowService.h"

#include "platform/wayland/SwayAppWindow.h"
#include "platform/wayland/SwayIpc.h"
#include "platform/wayland/SwayIpcMessage.h"

namespace pavlune::platform::wayland {

std::optional<std::vector<AppWindowRef>> SwayWindowService::windowsOf(pid_t, double) { return std::nullopt; }

std::optional<std::vector<AppWindowRef>> SwayWindowService::switchableWindowsOf(pid_t pid, double) {
    auto tree = ipc_ ? ipc_->request(SwayIpcMessage::getTree) : std::nullopt;
    if (!tree) return std::nullopt;
    const auto all = SwayTree::windows(*tree);
    // The workspace in sight is the one of the window focused last (the panel's own surface is no container).
    std::string current;
    for (const auto& window : all) {
        if (window.hidden) continue;
        current = window.workspace;
        break;
    }
    std::vector<AppWindowRef> mine;
    for (const auto& window : all) {
        if (window.pid != pid) continue;
        const bool elsewhere = !window.hidden && window.workspace != current;
        mine.push_back(std::make_shared<SwayAppWindow>(ipc_, window, elsewhere));
    }
    return mine;
}

}  // namespace pavlune::platform::wayland
