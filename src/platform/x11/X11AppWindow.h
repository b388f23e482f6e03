// One managed window of an application, as the window restorer and the window strip see it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/WindowService.h"
#include "platform/x11/X11WindowInfo.h"
#include "platform/x11/EwmhConnection.h"

namespace pavlune::platform::x11 {

// What the strip shows of a window besides its description.
struct X11WindowDetails {
    std::string title;
    // _NET_WM_DESKTOP when it names one desktop (not all of them).
    std::optional<std::uint32_t> desktop;
    bool isOnOtherDesktop = false;
};

class X11AppWindow : public AppWindow {
public:
    using Details = X11WindowDetails;

    X11AppWindow(std::shared_ptr<EwmhConnection> connection, const X11WindowInfo& info, Details details = {})
        : connection_(std::move(connection)), window_(info.window), kind_(info.kind), hidden_(info.isHidden),
          details_(std::move(details)) {}

    // The title (_NET_WM_NAME, else WM_NAME, as valid UTF-8), the desktop and whether it is another than the
    // current one; one round trip for all.
    static Details readDetails(EwmhConnection& connection, xcb_window_t window, EwmhConnection::Clock::time_point deadline);
    // The polite close: _NET_CLOSE_WINDOW where the manager offers it, else WM_DELETE_WINDOW where the window
    // takes it. False when nothing could be sent. Not flushed.
    // Shows `desktop` and activates the window there. A manager may hand the focus to its own choice on the new
    // desktop after it handled the activation (openbox falls back when the old desktop's focused window hides):
    // a moment later the activation is asked again if the window still lacks it. Not flushed before the return.
    static void activateOnDesktop(const std::shared_ptr<EwmhConnection>& connection, xcb_window_t window,
                                  std::uint32_t desktop, xcb_timestamp_t time);
    static bool requestClose(EwmhConnection& connection, xcb_window_t window, xcb_timestamp_t time,
                             bool managerCloses, EwmhConnection::Clock::time_point deadline);

    std::uint64_t identifier() const override { return window_; }
    std::string title() const override { return details_.title; }
    // One of the window kinds of platform/WindowSubroles.h.
    std::optional<std::string> subrole() const override;
    // _NET_WM_STATE_HIDDEN when the window was listed.
    std::optional<bool> isMinimized() const override { return hidden_; }
    bool isOnOtherWorkspace() const override { return details_.isOnOtherDesktop; }
    // Minimising asks for the iconic state (WM_CHANGE_STATE); restoring activates the window.
    void setMinimized(bool minimized) override;
    // _NET_ACTIVE_WINDOW on it; making a window not main does nothing.
    void setMain(bool main) override;
    // _NET_RESTACK_WINDOW to the top, or a plain restack when the manager lacks it.
    void raise() override;
    // Its desktop shown first (_NET_CURRENT_DESKTOP), then _NET_ACTIVE_WINDOW: the manager un-minimises, raises
    // and focuses it.
    bool activate(std::optional<std::uint32_t> eventTime) override;
    bool close() override;

    xcb_window_t window() const { return window_; }

private:
    void activate();

    std::shared_ptr<EwmhConnection> connection_;
    xcb_window_t window_;
    std::optional<X11WindowInfo::Kind> kind_;
    std::optional<bool> hidden_;
    Details details_;
};

}  // namespace pavlune::platform::x11
