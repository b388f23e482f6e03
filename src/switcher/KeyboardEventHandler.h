// The key state machine behind the session keyboard tap: recognises the switcher gestures and reports them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/EventTap.h"
#include "platform/KeyCodes.h"
#include "platform/Scheduler.h"

namespace pavlune {

class KeyboardEventHandler : public std::enable_shared_from_this<KeyboardEventHandler> {
public:
    using Callback = std::function<void()>;

    // The one instance, made on first use.
    static std::shared_ptr<KeyboardEventHandler> shared();
    // Drops the instance so the next use of shared() makes a fresh one (tests).
    static void resetShared();

    KeyboardEventHandler(const KeyboardEventHandler&) = delete;
    KeyboardEventHandler& operator=(const KeyboardEventHandler&) = delete;
    // Ends the tap monitor.
    ~KeyboardEventHandler();

    // Installs and enables the tap and starts the tap monitor; false when untrusted or the tap cannot be made.
    bool start();
    // After a start() that failed because another program holds the hotkey: that combination ("Super+Tab").
    std::optional<std::string> takenHotkey;
    // Switches the tap off and forgets the gesture in progress.
    void stop();
    // The dispatcher: true lets the event through, false swallows it. Main thread.
    bool handleEvent(const platform::KeyEvent& event);

    // Present from a successful start() until stop(); the tap monitor reads it from its background queue.
    std::atomic<std::shared_ptr<platform::EventTap>> eventTap;
    // The tap while it is attached to the main event loop.
    std::shared_ptr<platform::EventTap> runLoopSource;

    bool isCmdHeld = false;
    bool isShiftHeld = false;
    // The gesture is in progress; the controller clears it after a number shortcut.
    bool isSwitcherActive = false;
    // The strip of the selected application's windows is open (set by the key that opens it, so the keys behind
    // it in the same batch already see it); the controller clears it when no strip could open.
    bool isWindowStripOpen = false;

    Callback onCmdTabPressed;
    Callback onTabPressed;
    Callback onShiftTabPressed;
    Callback onCmdReleased;
    Callback onEscPressed;
    Callback onArrowUp;
    Callback onArrowDown;
    Callback onArrowLeft;
    Callback onArrowRight;
    std::function<void(int)> onNumberPressed;
    Callback onQuitPressed;
    // The key above Tab while switching, with the window strip switched on: opens the strip, or moves to the next
    // (with Shift, the previous) window in it.
    Callback onWindowKeyPressed;
    Callback onShiftWindowKeyPressed;
    // Escape while the strip is open: back to the grid, the gesture goes on.
    Callback onWindowStripEscPressed;
    // W while the strip is open: close the chosen window.
    Callback onCloseWindowPressed;
    // Runs inside the tap callback, not posted.
    Callback onCtrlPressed;
    // Command went down and up with no key between while idle: the sign of a blocked Command-Tab.
    Callback onCmdReleasedWithoutKey;

    bool sawKeyDownWhileCmdHeld = false;
    // While a gesture callback runs: the window server's time of the key event that triggered it, for the
    // activation it causes; absent at other times and when the tap gave none.
    std::optional<std::uint32_t> triggeringEventTime;

private:
    KeyboardEventHandler() = default;

    bool handleFlagsChanged(const platform::KeyEvent& event);
    bool handleKeyDown(const platform::KeyEvent& event);

    // Queues the callback held in `field` for the main queue; the field is read when the task runs.
    void post(Callback KeyboardEventHandler::*field, std::optional<std::uint32_t> time);
    void postNumber(int digit, std::optional<std::uint32_t> time);
    // Queues the callback as it is now (the arrow keys).
    void postCaptured(const Callback& callback, std::optional<std::uint32_t> time);
    // Runs the callback with triggeringEventTime set to the event's time.
    void runTriggered(const std::function<void()>& callback, std::optional<std::uint32_t> time);

    // The tap monitor's beat, from start() until stop().
    std::shared_ptr<platform::TimerHandle> tapMonitor_;
};

}  // namespace pavlune
