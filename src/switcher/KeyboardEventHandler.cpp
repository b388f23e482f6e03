// The key state machine, its tap and the background monitor that keeps the tap switched on.
#include "switcher/KeyboardEventHandler.h"

#include <mutex>
#include <string>
#include <utility>

#include "platform/Services.h"
#include "settings/Settings.h"

namespace pavlune {

namespace {

// Guards the sharedInstance pointer only; the handler's own fields are not covered by it.
std::mutex sharedMutex;
std::shared_ptr<KeyboardEventHandler> sharedInstance;

constexpr double tapMonitorInterval = 5.0;

// Every five seconds while the handler and its tap exist: report the tap's state and switch it back on, on a
// background queue. The beat is a repeating timer, so it shares a wake-up with the other five-second checks.
// Weak on the handler: the timer never keeps it alive, and the handler ends the timer at stop() and when it goes.
std::shared_ptr<platform::TimerHandle> startTapMonitor(std::weak_ptr<KeyboardEventHandler> weakHandler,
                                                       const std::shared_ptr<platform::Scheduler>& scheduler) {
    // The tap is loaded once into a strong reference, so a stop() that clears eventTap during the
    // check cannot take the tap away between the query and the switch-on.
    auto check = [weakHandler] {
        auto handler = weakHandler.lock();
        if (!handler) return;
        auto tap = handler->eventTap.load();
        if (!tap) return;
        const bool enabled = tap->isEnabled();
        platform::log(std::string("[Pavlune][TAP-MONITOR] tapIsEnabled=") + (enabled ? "true" : "false"));
        if (!enabled) {
            tap->setEnabled(true);
            platform::log("[Pavlune][TAP-MONITOR] tap re-enabled");
        }
    };
    return scheduler->repeatingTimer(tapMonitorInterval,
                                     [weakScheduler = std::weak_ptr<platform::Scheduler>(scheduler), check] {
                                         // The timer's closure holds the scheduler weakly too, so
                                         // it does not keep it alive; a beat after the scheduler
                                         // has gone does nothing.
                                         if (auto scheduler = weakScheduler.lock()) {
                                             scheduler->background(platform::Qos::background, check);
                                         }
                                     });
}

}  // namespace

std::shared_ptr<KeyboardEventHandler> KeyboardEventHandler::shared() {
    std::lock_guard lock(sharedMutex);
    if (!sharedInstance) sharedInstance = std::shared_ptr<KeyboardEventHandler>(new KeyboardEventHandler());
    return sharedInstance;
}

void KeyboardEventHandler::resetShared() {
    // Declared outside the locked block so that, when this was the last reference, the handler's
    // destructor runs after the mutex is released.
    std::shared_ptr<KeyboardEventHandler> dropped;
    {
        std::lock_guard lock(sharedMutex);
        dropped.swap(sharedInstance);
    }
}

bool KeyboardEventHandler::start() {
    auto& services = platform::services();
    // A missing permission service counts as missing permission. This return comes before
    // takenHotkey is assigned, so an earlier value stays.
    if (!services.permissions || !services.permissions->isProcessTrusted()) {
        platform::log("アクセシビリティ権限がありません");
        return false;
    }
    // Created without a reference to this instance: every event goes to whichever instance is shared.
    std::shared_ptr<platform::EventTap> tap;
    if (services.eventTaps) {
        tap = services.eventTaps->createTap([](const platform::KeyEvent& event) {
            // %d of the 32-bit type, so the two tap-disabled notices read -2 and -1.
            platform::log("[Pavlune][TAP] callback type=" + std::to_string(static_cast<std::int32_t>(event.type)));
            return shared()->handleEvent(event);
        });
    }
    // A hotkey another program holds is no failure of the tap: the source has named the combination.
    takenHotkey = (!tap && services.eventTaps) ? services.eventTaps->refusedHotkey() : std::nullopt;
    if (!tap) {
        if (!takenHotkey) platform::log("CGEventTapの作成に失敗しました");
        return false;
    }
    // Stored before the tap is attached and enabled, so the first events already find it in
    // eventTap.
    eventTap.store(tap);
    runLoopSource = tap;
    tap->attach();
    tap->setEnabled(true);
    platform::log("CGEventTap開始: Cmd+Tab傍受を有効化");
    // A start() without a stop() before it would otherwise leave two timers beating. The reset
    // also matters when there is no scheduler, as no new timer then replaces the old one.
    if (tapMonitor_) tapMonitor_->invalidate();
    tapMonitor_.reset();
    if (auto scheduler = services.scheduler) tapMonitor_ = startTapMonitor(weak_from_this(), scheduler);
    return true;
}

KeyboardEventHandler::~KeyboardEventHandler() {
    if (tapMonitor_) tapMonitor_->invalidate();
}

void KeyboardEventHandler::stop() {
    // The monitor ends before the tap is switched off, because its beat switches on any disabled
    // tap it finds in eventTap.
    if (tapMonitor_) tapMonitor_->invalidate();
    tapMonitor_.reset();
    if (auto tap = eventTap.load()) tap->setEnabled(false);
    if (runLoopSource) runLoopSource->detach();
    eventTap.store(nullptr);
    runLoopSource.reset();
    isCmdHeld = false;
    isSwitcherActive = false;
    isWindowStripOpen = false;
    platform::log("CGEventTap停止");
}

// Each handler updates the gesture flags at once and queues the matching callback on the
// scheduler, except Ctrl, which runs directly. A burst of key events is therefore judged by
// up-to-date flags even when no callback has run yet.
bool KeyboardEventHandler::handleEvent(const platform::KeyEvent& event) {
    switch (event.type) {
        case platform::flagsChangedEventType:
            return handleFlagsChanged(event);
        case platform::keyDownEventType:
            return handleKeyDown(event);
        case platform::tapDisabledByTimeoutEventType:
            // Only the timeout notice is answered here. A tap found off for another reason waits
            // for the monitor's next beat.
            if (auto tap = eventTap.load(); tap && !tap->isEnabled()) {
                platform::log("CGEventTapが無効化されていたため再有効化");
                tap->setEnabled(true);
            }
            return true;
        default:
            return true;
    }
}

bool KeyboardEventHandler::handleFlagsChanged(const platform::KeyEvent& event) {
    const std::uint64_t flags = event.flags;
    const std::uint16_t keyCode = event.keyCode;
    isShiftHeld = (flags & platform::shiftFlag) != 0;

    // Tested before the Command branch, which returns early and would hide it, since Command is
    // normally still down during a gesture. Asking for the flag as well as the key code keeps the
    // release of Ctrl from triggering it.
    if (isSwitcherActive && (flags & platform::controlFlag) != 0 && platform::isCtrlKeyCode(keyCode)) {
        if (auto callback = onCtrlPressed) runTriggered(callback, event.time);
        return false;
    }
    if ((flags & platform::commandFlag) != 0) {
        // Only the first event with Command down resets sawKeyDownWhileCmdHeld; pressing Shift
        // later, with Command still held, keeps what was recorded.
        if (!isCmdHeld) {
            isCmdHeld = true;
            sawKeyDownWhileCmdHeld = false;
        }
        return true;
    }
    if (isCmdHeld) {
        // A release while idle is let through, and is reported only when no key went down in
        // between: Command+C stays silent, a bare Command press does not.
        if (!isSwitcherActive) {
            isCmdHeld = false;
            if (!sawKeyDownWhileCmdHeld) post(&KeyboardEventHandler::onCmdReleasedWithoutKey, event.time);
            return true;
        }
        // During a gesture only an event from a Command key itself ends it. Another modifier's
        // event that lacks the Command flag passes through and leaves the gesture running.
        if (platform::isCmdKeyCode(keyCode)) {
            isCmdHeld = false;
            isSwitcherActive = false;
            isWindowStripOpen = false;
            post(&KeyboardEventHandler::onCmdReleased, event.time);
            return false;
        }
    }
    return true;
}

bool KeyboardEventHandler::handleKeyDown(const platform::KeyEvent& event) {
    const std::uint16_t keyCode = event.keyCode;
    if (isCmdHeld) sawKeyDownWhileCmdHeld = true;

    if (keyCode == platform::escKeyCode) {
        if (!isSwitcherActive) return true;
        // Escape peels off one level at a time: the first press closes the strip and keeps the
        // gesture, the next one ends the gesture.
        if (isWindowStripOpen) {
            isWindowStripOpen = false;
            post(&KeyboardEventHandler::onWindowStripEscPressed, event.time);
            return false;
        }
        isSwitcherActive = false;
        // Command is physically still down here. Clearing the flag makes its later release pass
        // through without posting onCmdReleased, so a cancelled gesture activates nothing.
        isCmdHeld = false;
        post(&KeyboardEventHandler::onEscPressed, event.time);
        return false;
    }

    if (isSwitcherActive) {
        const Callback* arrow = nullptr;
        switch (keyCode) {
            case platform::arrowLeftKeyCode: arrow = &onArrowLeft; break;
            case platform::arrowRightKeyCode: arrow = &onArrowRight; break;
            case platform::arrowDownKeyCode: arrow = &onArrowDown; break;
            case platform::arrowUpKeyCode: arrow = &onArrowUp; break;
            default: break;
        }
        // An arrow without a callback is not swallowed; it matches no later branch and goes on to
        // the application.
        if (arrow && *arrow) {
            postCaptured(*arrow, event.time);
            return false;
        }
        if (auto digit = platform::digitOfKeyCode(keyCode); digit && Settings::shared().showNumberShortcuts()) {
            // The digit ends the gesture here: a Command release or another digit behind it in the same batch
            // of events must not activate a second time.
            isSwitcherActive = false;
            isWindowStripOpen = false;
            // isCmdHeld is left set, so Tab pressed again under the same Command press starts a
            // new gesture. The digit has also set sawKeyDownWhileCmdHeld, so the release is not
            // taken for a bare Command press.
            postNumber(*digit, event.time);
            return false;
        }
        if (keyCode == platform::qKeyCode) {
            post(&KeyboardEventHandler::onQuitPressed, event.time);
            return false;
        }
        if (keyCode == platform::aboveTabKeyCode && Settings::shared().windowStrip()) {
            isWindowStripOpen = true;
            post(isShiftHeld ? &KeyboardEventHandler::onShiftWindowKeyPressed
                             : &KeyboardEventHandler::onWindowKeyPressed,
                 event.time);
            return false;
        }
        // With no strip open, W falls through and reaches the application.
        if (keyCode == platform::wKeyCode && isWindowStripOpen) {
            post(&KeyboardEventHandler::onCloseWindowPressed, event.time);
            return false;
        }
    }

    if (keyCode == platform::tabKeyCode && isCmdHeld) {
        if (isSwitcherActive) {
            post(isShiftHeld ? &KeyboardEventHandler::onShiftTabPressed : &KeyboardEventHandler::onTabPressed,
                 event.time);
        } else {
            // Set before the callback is queued, so a second Tab in the same batch counts as a
            // step and not as another opening. The opening Tab ignores Shift; only later ones
            // choose a direction.
            isSwitcherActive = true;
            post(&KeyboardEventHandler::onCmdTabPressed, event.time);
        }
        return false;
    }
    return true;
}

// The weak reference lets a queued task outlive the handler and then do nothing. Without a
// scheduler the callback is dropped, though the key has already been judged.
void KeyboardEventHandler::post(Callback KeyboardEventHandler::*field, std::optional<std::uint32_t> time) {
    if (auto scheduler = platform::services().scheduler) {
        scheduler->post([weakSelf = weak_from_this(), field, time] {
            auto self = weakSelf.lock();
            if (!self) return;
            // A copy: the callback may replace itself while it runs.
            if (auto callback = (*self).*field) self->runTriggered(callback, time);
        });
    }
}

void KeyboardEventHandler::postNumber(int digit, std::optional<std::uint32_t> time) {
    if (auto scheduler = platform::services().scheduler) {
        scheduler->post([weakSelf = weak_from_this(), digit, time] {
            auto self = weakSelf.lock();
            if (!self) return;
            // Capturing by reference is enough, because runTriggered calls the wrapper before it
            // returns.
            if (auto callback = self->onNumberPressed) self->runTriggered([&] { callback(digit); }, time);
        });
    }
}

// Unlike post(), replacing the handler's field after the key event does not change what this task
// runs.
void KeyboardEventHandler::postCaptured(const Callback& callback, std::optional<std::uint32_t> time) {
    if (auto scheduler = platform::services().scheduler) {
        scheduler->post([weakSelf = weak_from_this(), callback, time] {
            if (auto self = weakSelf.lock()) self->runTriggered(callback, time);
        });
    }
}

void KeyboardEventHandler::runTriggered(const std::function<void()>& callback, std::optional<std::uint32_t> time) {
    // Restored afterwards: a callback may run while another one waits in a nested event loop.
    const auto outer = std::exchange(triggeringEventTime, time);
    callback();
    // If a callback with time 200 runs nested inside one with time 100, the outer one sees 100
    // again; after the outermost the value is empty.
    triggeringEventTime = outer;
}

}  // namespace pavlune
