// One managed window of an application, as the window restorer sees it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/WindowService.h"
#include "platform/x11/X11WindowInfo.h"
#include "platform/x11/EwmhConnection.h"

namespace pavlune::platform::x11 {

class X11AppWindow : public AppWindow {
public:
    X11AppWindow(std::shared_ptr<EwmhConnection> connection, const X11WindowInfo& info)
        : connection_(std::move(connection)), window_(info.window), kind_(info.kind), hidden_(info.isHidden) {}

    std::uint64_t identifier() const override { return window_; }
    // One of the window kinds of platform/WindowSubroles.h.
    std::optional<std::string> subrole() const override;
    // _NET_WM_STATE_HIDDEN when the window was listed.
    std::optional<bool> isMinimized() const override { return hidden_; }
    // Minimising asks for the iconic state (WM_CHANGE_STATE); restoring activates the window.
    void setMinimized(bool minimized) override;
    // _NET_ACTIVE_WINDOW on it; making a window not main does nothing.
    void setMain(bool main) override;
    // _NET_RESTACK_WINDOW to the top, or a plain restack when the manager lacks it.
    void raise() override;

    xcb_window_t window() const { return window_; }

private:
    void activate();

    std::shared_ptr<EwmhConnection> connection_;
    xcb_window_t window_;
    std::optional<X11WindowInfo::Kind> kind_;
    std::optional<bool> hidden_;
};

}  // namespace pavlune::platform::x11
