// The key source of a compositor that runs `pavlune --switch` for the hotkey.
#include "platform/wayland/CommandKeySource.h"

#include "platform/Log.h"

namespace pavlune::platform::wayland {

CommandKeySource::CommandKeySource(std::shared_ptr<WaylandDisplay> display, Options options)
    : display_(std::move(display)), options_(std::move(options)) {}

// The preference is asked for again on each call and not cached here, so `createTap`,
// `chosenHotkey` and the preference handler each see the choice in force at that moment.
xkb::SwitcherModifier CommandKeySource::chosenModifier() const {
    return xkb::switcherModifierFromPreference(options_.switcherModifier ? options_.switcherModifier() : std::string());
}

std::optional<std::string> CommandKeySource::refusedHotkey() const {
    std::lock_guard lock(mutex_);
    return refusedHotkey_;
}

// The hotkey is claimed before any tap is built. `refusedHotkey_` is cleared first, so it speaks
// only of the latest attempt: after a null result it names the hotkey if the claim failed, and is
// empty if `LayerGestureTap::create` failed.
std::shared_ptr<EventTap> CommandKeySource::createTap(Callback callback) {
    LayerGestureTap::Config config;
    config.modifier = chosenModifier();
    {
        std::lock_guard lock(mutex_);
        refusedHotkey_.reset();
    }
    if (options_.claimHotkey && !options_.claimHotkey(xkb::hotkeyName(config.modifier))) {
        std::lock_guard lock(mutex_);
        refusedHotkey_ = xkb::hotkeyName(config.modifier);
        return nullptr;
    }
    config.after = options_.after;
    config.onBlockedAttempt = options_.onBlockedAttempt;
    config.onKeyboardHeld = options_.onKeyboardHeld;
    config.lockerHolds = options_.lockerHolds;
    config.gestureContinues = options_.gestureContinues;
    auto tap = LayerGestureTap::create(display_, std::move(config), std::move(callback));
    if (!tap) return nullptr;
    std::lock_guard lock(mutex_);
    // The list holds taps weakly, so the caller's pointer alone decides how long a tap lives;
    // expired entries are dropped here to keep the list from growing with each new tap.
    std::erase_if(taps_, [](const std::weak_ptr<LayerGestureTap>& weak) { return weak.expired(); });
    taps_.push_back(tap);
    if (!preferencesObserver_ && options_.observePreferences) {
        // Subscribed once, by the first tap that succeeds. The handler holds the source weakly
        // because the source stores the subscription, and a strong capture could keep both alive
        // for good.
        preferencesObserver_ = options_.observePreferences([weak = weak_from_this()] {
            auto self = weak.lock();
            if (!self) return;
            const auto modifier = self->chosenModifier();
            // A combination another shortcut holds never fires: said once here; the switcher finds out at its
            // next start or retry.
            if (self->options_.claimHotkey && !self->options_.claimHotkey(xkb::hotkeyName(modifier))) {
                log("[Pavlune][TAP] " + xkb::hotkeyName(modifier) + " is held by another of the compositor's shortcuts");
            }
            for (const auto& tap : self->liveTaps()) tap->setModifier(modifier);
        });
    }
    return tap;
}

std::string CommandKeySource::chosenHotkey() const { return xkb::hotkeyName(chosenModifier()); }

void CommandKeySource::hotkeyPressed(bool reverse) {
    // `liveTaps` returns strong references and has released `mutex_` by now, so a tap stays alive
    // during its call and may reach back into this source without a deadlock.
    for (const auto& tap : liveTaps()) tap->hotkeyPressed(reverse);
}

std::vector<std::shared_ptr<LayerGestureTap>> CommandKeySource::liveTaps() {
    std::vector<std::shared_ptr<LayerGestureTap>> taps;
    std::lock_guard lock(mutex_);
    for (const auto& weak : taps_) {
        if (auto tap = weak.lock()) taps.push_back(std::move(tap));
    }
    return taps;
}

}  // namespace pavlune::platform::wayland
