// The windows of one application: front to back for restoring a minimised one, most recently focused first for
// switching to one of them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Image.h"
#include "platform/WindowSubroles.h"

namespace pavlune::platform {

class AppWindow {
public:
    virtual ~AppWindow() = default;
    // The window system's name for the window, stable while it lives.
    virtual std::uint64_t identifier() const = 0;
    // Its title as valid UTF-8; empty when it has none.
    virtual std::string title() const { return {}; }
    // Nothing when the attribute cannot be read.
    virtual std::optional<std::string> subrole() const = 0;
    virtual std::optional<bool> isMinimized() const = 0;
    // Shown on a workspace other than the current one (a window on every workspace is on the current one).
    virtual bool isOnOtherWorkspace() const { return false; }
    virtual void setMinimized(bool minimized) = 0;
    virtual void setMain(bool main) = 0;
    virtual void raise() = 0;
    // Brings exactly this window to the front: its workspace shown, un-minimised, focused. False when the request
    // could not be made. `eventTime`: the window server's time of the user's input that asked for it.
    virtual bool activate(std::optional<std::uint32_t> eventTime) {
        (void)eventTime;
        setMain(true);
        return true;
    }
    // The polite close request (the window may ask first, or refuse); false when it could not be sent.
    virtual bool close() { return false; }
};

using AppWindowRef = std::shared_ptr<AppWindow>;

class WindowService {
public:
    virtual ~WindowService() = default;
    // Nothing when the list cannot be read within the timeout. Called off the main thread.
    virtual std::optional<std::vector<AppWindowRef>> windowsOf(pid_t pid, double timeoutSeconds) = 0;
    // The windows a user switches to (normal windows and dialogs), most recently focused first, then the others
    // front to back; nothing when they cannot be read within the timeout.
    virtual std::optional<std::vector<AppWindowRef>> switchableWindowsOf(pid_t pid, double timeoutSeconds) {
        auto windows = windowsOf(pid, timeoutSeconds);
        if (!windows) return std::nullopt;
        std::vector<AppWindowRef> switchable;
        for (auto& window : *windows) {
            const auto role = window ? window->subrole() : std::nullopt;
            if (role && (*role == subroles::standardWindow || *role == subroles::dialog)) switchable.push_back(window);
        }
        return switchable;
    }
    // A picture of the window's content no larger than the size given in pixels, kept in proportion: taken now
    // when the window is shown, else the last one taken, else null. Any thread; may take a while.
    virtual ImageRef pictureOf(std::uint64_t window, int maxWidth, int maxHeight) {
        (void)window;
        (void)maxWidth;
        (void)maxHeight;
        return nullptr;
    }
};

}  // namespace pavlune::platform
