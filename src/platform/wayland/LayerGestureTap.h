// A gesture's keys on a Wayland compositor that gives no client the keyboard: something outside starts the gesture
// (a compositor's binding, a later launch's command), and an invisible surface then holds the keyboard for it, so
// the keys that follow and the held modifier (read from the keyboard's modifier state, never from key events)
// come to us. Each start reaches the key state machine as the modifier going down plus Tab, as the same keys do
// on X11.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/EventTap.h"
#include "platform/xkb/XkbKeymap.h"

namespace pavlune::platform::wayland {

class KeyboardFocusSurface;
class WaylandDisplay;

class LayerGestureTap : public EventTap, public std::enable_shared_from_this<LayerGestureTap> {
public:
    struct Config {
        xkb::SwitcherModifier modifier = xkb::SwitcherModifier::super;
        // Runs `task` on the main thread after `seconds`; unset: a gesture whose surface never gets the keyboard
        // waits for the next start.
        std::function<void(double seconds, std::function<void()> task)> after;
        // The surface never got the keyboard, or kept losing it: something else holds it (a locker, another
        // exclusive surface).
        std::function<void()> onBlockedAttempt;
        // The surface got the keyboard: whatever kept it before has let go.
        std::function<void()> onKeyboardHeld;
        // Whether a screen locker holds the input; asked every half second while a gesture is up (with `after`).
        // sway 1.7 leaves the keyboard focus on the gesture's surface under a lock and sends it nothing, so a
        // gesture the lock interrupts would otherwise stay up until a key after the unlock.
        std::function<bool()> lockerHolds;
        // Asked after a consumed Escape: whether the gesture goes on (Escape only closed the window strip).
        // Unset: a consumed Escape ends it.
        std::function<bool()> gestureContinues;
    };
    // How long a gesture waits for its surface to get the keyboard.
    static constexpr double focusTimeoutSeconds = 1.0;

    // Nothing when the compositor offers no layer shell to hold the keyboard with.
    static std::shared_ptr<LayerGestureTap> create(std::shared_ptr<WaylandDisplay> display, Config config,
                                                   EventTapService::Callback callback);
    ~LayerGestureTap() override;

    void setEnabled(bool enabled) override;
    bool isEnabled() const override { return enabled_.load(); }
    void attach() override;
    void detach() override;

    // The hotkey was pressed (with Shift for `reverse`): starts a gesture, or is the next Tab of one.
    void hotkeyPressed(bool reverse);
    void setModifier(xkb::SwitcherModifier modifier);
    xkb::SwitcherModifier modifier() const { return config_.modifier; }
    bool isSwitching() const { return switching_; }
    // Whether the gesture's surface has the keyboard now.
    bool holdsKeyboard() const { return switching_ && focused_; }

private:
    LayerGestureTap(std::shared_ptr<WaylandDisplay> display, Config config, EventTapService::Callback callback);
    void keyboardEntered();
    void modifiersChanged(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked);
    void keyPressed(std::uint32_t key, std::uint32_t time);
    void keymapChanged();
    void beginSwitching();
    // Shows the gesture's surface and gives it a moment to get the keyboard.
    void holdKeyboard();
    void watchForLocker(std::uint64_t gesture);
    void keyboardLost();
    void endSwitching();
    // Ends a gesture whose keys we can no longer see: cancelled, and the modifier taken as released.
    void abandonGesture(const char* why);
    // The same for a gesture something else kept from the keyboard, which is reported as a blocked attempt.
    void blockedGesture(const char* why);
    bool report(const KeyEvent& event);
    bool isReporting() const { return enabled_.load() && attached_; }

    std::shared_ptr<WaylandDisplay> display_;
    std::unique_ptr<KeyboardFocusSurface> surface_;
    Config config_;
    EventTapService::Callback callback_;
    std::optional<xkb::XkbKeymap> keymap_;
    std::atomic<bool> enabled_{true};
    bool attached_ = false;
    bool switching_ = false;
    bool focused_ = false;
    std::uint64_t reportedFlags_ = 0;
    std::uint64_t gesture_ = 0;
    // How often this gesture's surface took the keyboard back.
    int reacquired_ = 0;
    static constexpr int maxReacquisitions = 3;
    static constexpr double lockerPollSeconds = 0.5;
};

}  // namespace pavlune::platform::wayland
