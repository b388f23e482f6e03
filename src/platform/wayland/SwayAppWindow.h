// One window (container) under sway, as the window strip sees it.
#pragma once

#include <memory>

#include "platform/WindowService.h"
#include "platform/wayland/SwayTree.h"

namespace pavlune::platform::wayland {

class SwayIpc;

class SwayAppWindow : public AppWindow {
public:
    SwayAppWindow(std::shared_ptr<SwayIpc> ipc, SwayWindow window, bool otherWorkspace)
        : ipc_(std::move(ipc)), window_(std::move(window)), otherWorkspace_(otherWorkspace) {}

    std::uint64_t identifier() const override { return static_cast<std::uint64_t>(window_.conId); }
    std::string title() const override { return window_.title; }
    std::optional<std::string> subrole() const override { return std::string(subroles::standardWindow); }
    // In the scratchpad.
    std::optional<bool> isMinimized() const override { return window_.hidden; }
    bool isOnOtherWorkspace() const override { return otherWorkspace_; }
    void setMinimized(bool minimized) override;
    void setMain(bool main) override;
    void raise() override;
    // `[con_id=N] focus`: sway shows its workspace, or brings it out of the scratchpad.
    bool activate(std::optional<std::uint32_t> eventTime) override;
    // `[con_id=N] kill`: the close button's request.
    bool close() override;

private:
    bool run(const std::string& command);

    std::shared_ptr<SwayIpc> ipc_;
    SwayWindow window_;
    bool otherWorkspace_;
};

}  // namespace pavlune::platform::wayland
