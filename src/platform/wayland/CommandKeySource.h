// The key source where the compositor runs the hotkey itself: the user binds it to `pavlune --switch` in the
// compositor's configuration, that launch hands the press to us over the instance channel, and the gesture's keys
// come through a `LayerGestureTap`. Follows the switcher modifier chosen in the settings.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/EventTap.h"
#include "platform/Subscription.h"
#include "platform/wayland/LayerGestureTap.h"

namespace pavlune::platform::wayland {

class WaylandDisplay;

class CommandKeySource : public EventTapService, public std::enable_shared_from_this<CommandKeySource> {
public:
    struct Options {
        // The preference value "super" or "alt"; Super when unset.
        std::function<std::string()> switcherModifier;
        // Subscribes the handler to changes of the preferences (the modifier follows at once).
        std::function<SubscriptionRef(std::function<void()>)> observePreferences;
        // See LayerGestureTap::Config.
        std::function<void(double seconds, std::function<void()> task)> after;
        std::function<void()> onBlockedAttempt;
        std::function<void()> onKeyboardHeld;
        std::function<bool()> lockerHolds;
        // Asked after a consumed Escape: whether the gesture goes on (Escape only closed the window strip).
        // Unset: a consumed Escape ends it.
        std::function<bool()> gestureContinues;
        // Where the compositor's own shortcut system holds the hotkey on our behalf (KWin): makes it hold
        // `hotkey` ("Super+Tab") and says whether it does; false when another of its shortcuts has the keys.
        // Unset where the user binds the command.
        std::function<bool(const std::string& hotkey)> claimHotkey;
    };

    CommandKeySource(std::shared_ptr<WaylandDisplay> display, Options options = {});

    std::shared_ptr<EventTap> createTap(Callback callback) override;
    std::optional<std::string> refusedHotkey() const override;
    // The hotkey the settings choose, as people read it ("Super+Tab").
    std::string chosenHotkey() const;
    // The compositor's binding fired (with Shift for `reverse`); main thread.
    void hotkeyPressed(bool reverse);

private:
    std::vector<std::shared_ptr<LayerGestureTap>> liveTaps();
    xkb::SwitcherModifier chosenModifier() const;

    std::shared_ptr<WaylandDisplay> display_;
    Options options_;
    mutable std::mutex mutex_;
    std::vector<std::weak_ptr<LayerGestureTap>> taps_;
    std::optional<std::string> refusedHotkey_;
    SubscriptionRef preferencesObserver_;
};

}  // namespace pavlune::platform::wayland
