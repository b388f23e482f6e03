// The key source under sway: one tap per request, each with its own IPC connection, all on the process's
// Wayland connection; follows the switcher modifier chosen in the settings.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/EventTap.h"
#include "platform/Subscription.h"
#include "platform/posix/FdEventLoop.h"
#include "platform/wayland/SwayKeyTap.h"

namespace pavlune::platform::wayland {

class WaylandDisplay;

class SwayKeySource : public EventTapService, public std::enable_shared_from_this<SwayKeySource> {
public:
    struct Options {
        // sway's IPC socket; $SWAYSOCK when unset.
        std::optional<std::string> ipcSocket;
        // The preference value "super" or "alt"; Super when unset.
        std::function<std::string()> switcherModifier;
        // Subscribes the handler to changes of the preferences (the modifier follows at once).
        std::function<SubscriptionRef(std::function<void()>)> observePreferences;
        // See SwayKeyTap::Config.
        std::function<void(double seconds, std::function<void()> task)> after;
        std::function<void()> onBlockedAttempt;
        std::function<void()> onKeyboardHeld;
        std::function<bool()> lockerHolds;
        // Asked after a consumed Escape: whether the gesture goes on (Escape only closed the window strip).
        // Unset: a consumed Escape ends it.
        std::function<bool()> gestureContinues;
    };

    SwayKeySource(std::shared_ptr<WaylandDisplay> display, std::shared_ptr<posix::FdEventLoop> loop,
                  Options options = {});

    std::shared_ptr<EventTap> createTap(Callback callback) override;
    std::optional<std::string> refusedHotkey() const override;
    // The user's binding that holds the refused hotkey, as sway's configuration writes it.
    std::optional<std::string> refusedHotkeyHolder() const;

private:
    void preferencesChanged();

    std::shared_ptr<WaylandDisplay> display_;
    std::shared_ptr<posix::FdEventLoop> loop_;
    Options options_;
    mutable std::mutex mutex_;
    std::vector<std::weak_ptr<SwayKeyTap>> taps_;
    SubscriptionRef preferencesObserver_;
    std::optional<std::string> refusedHotkey_;
    std::optional<std::string> holder_;
};

}  // namespace pavlune::platform::wayland
