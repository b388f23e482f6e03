// Focus and close requests for one sway container.
#include "platform/wayland/SwayAppWindow.h"

#include <string>

#include "platform/wayland/SwayIpc.h"

namespace pavlune::platform::wayland {

// Turns each window request into one sway command addressed by con_id, so it reaches this
// container whatever has the focus; run reports true only when sway returns an outcome and the
// first one is a success.
bool SwayAppWindow::run(const std::string& command) {
    if (!ipc_) return false;
    const auto outcomes = ipc_->run("[con_id=" + std::to_string(window_.conId) + "] " + command);
    return !outcomes.empty() && outcomes.front().success;
}

void SwayAppWindow::setMinimized(bool minimized) {
    if (minimized) run("move scratchpad");
    else activate(std::nullopt);
}

void SwayAppWindow::setMain(bool main) {
    // False sends sway nothing, so the focus stays where it is.
    if (main) activate(std::nullopt);
}

void SwayAppWindow::raise() { activate(std::nullopt); }

bool SwayAppWindow::activate(std::optional<std::uint32_t>) { return run("focus"); }

bool SwayAppWindow::close() { return run("kill"); }

}  // namespace pavlune::platform::wayland
