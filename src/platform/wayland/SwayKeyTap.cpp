// The switcher's keys under sway: a run-time binding starts the gesture, an invisible surface holds the keyboard
// for it.
#include "platform/wayland/SwayKeyTap.h"

#include <unistd.h>

#include "platform/BoundedJson.h"
#include "platform/KeyCodes.h"
#include "platform/Log.h"
#include "platform/Services.h"
#include "platform/wayland/KeyboardFocusSurface.h"
#include "platform/wayland/SwayConfigBindings.h"
#include "platform/wayland/SwayIpc.h"
#include "platform/wayland/SwayIpcMessage.h"
#include "platform/wayland/WaylandDisplay.h"

namespace pavlune::platform::wayland {

namespace {

void log(const std::string& line) {
    if (auto& log = platform::services().log) log->write(line);
}

// The modifier bits a keyboard's state carries, in the core numbering the keymap reads (Shift ... Mod5).
std::uint16_t coreBits(std::uint32_t mask) { return static_cast<std::uint16_t>(mask & 0xFF); }

}  // namespace

std::string SwayKeyTap::swayCombination(xkb::SwitcherModifier modifier, bool reverse) {
    const std::string base = modifier == xkb::SwitcherModifier::super ? "Mod4" : "Mod1";
    return base + (reverse ? "+Shift+Tab" : "+Tab");
}

std::string SwayKeyTap::hotkeyName(xkb::SwitcherModifier modifier) {
    return modifier == xkb::SwitcherModifier::super ? "Super+Tab" : "Alt+Tab";
}

std::shared_ptr<SwayKeyTap> SwayKeyTap::create(std::shared_ptr<WaylandDisplay> display,
                                               std::shared_ptr<posix::FdEventLoop> loop, const std::string& ipcSocket,
                                               Config config, EventTapService::Callback callback,
                                               std::optional<std::string>* refusedHotkey,
                                               std::optional<std::string>* holder) {
    auto ipc = SwayIpc::connect(ipcSocket);
    if (!ipc || !display || !display->layerShell()) {
        log(ipc ? "[Pavlune][TAP] the compositor offers no layer shell to hold the keyboard with"
                : "[Pavlune][TAP] sway's IPC socket cannot be reached");
        return nullptr;
    }
    const auto modifier = config.modifier;
    std::shared_ptr<SwayKeyTap> tap(new SwayKeyTap(std::move(display), std::move(loop), std::move(ipc),
                                                   std::move(config), std::move(callback)));
    if (!tap->bind(modifier, refusedHotkey, holder)) return nullptr;
    return tap;
}

SwayKeyTap::SwayKeyTap(std::shared_ptr<WaylandDisplay> display, std::shared_ptr<posix::FdEventLoop> loop,
                       std::shared_ptr<SwayIpc> ipc, Config config, EventTapService::Callback callback)
    : display_(std::move(display)),
      loop_(std::move(loop)),
      ipc_(std::move(ipc)),
      surface_(std::make_unique<KeyboardFocusSurface>(display_)),
      config_(std::move(config)),
      callback_(std::move(callback)),
      token_("pavlune-switch-" + std::to_string(::getpid())) {
    keymapChanged();
}

SwayKeyTap::~SwayKeyTap() {
    detach();
    unbind();
}

std::optional<std::string> SwayKeyTap::userBindingOf(SwayIpc& ipc, xkb::SwitcherModifier modifier) {
    auto reply = ipc.request(SwayIpcMessage::getConfig);
    if (!reply || !reply->is_object()) return std::nullopt;
    const auto config = BoundedJson::string(*reply, "config").value_or(std::string());
    for (bool reverse : {false, true}) {
        if (auto held = SwayConfigBindings::holderOf(config, swayCombination(modifier, reverse))) return held;
    }
    return std::nullopt;
}

bool SwayKeyTap::bind(xkb::SwitcherModifier modifier, std::optional<std::string>* refused,
                      std::optional<std::string>* holder) {
    // A run-time binding silently replaces the user's own of the same keys: read theirs first.
    if (auto held = userBindingOf(*ipc_, modifier)) {
        log("[Pavlune][TAP] " + hotkeyName(modifier) + " is bound in sway's configuration (" + *held +
            "); it is left to that binding");
        if (refused) *refused = hotkeyName(modifier);
        if (holder) *holder = *held;
        return false;
    }
    unbind();
    const auto outcomes = ipc_->run("bindsym --no-repeat " + swayCombination(modifier, false) + " nop " + token_ +
                                    "; bindsym --no-repeat " + swayCombination(modifier, true) + " nop " + token_ +
                                    "-reverse");
    if (outcomes.size() != 2 || !outcomes[0].success || !outcomes[1].success) {
        log("[Pavlune][TAP] sway refused the hotkey's binding" +
            (outcomes.empty() ? std::string() : ": " + outcomes.front().error + outcomes.back().error));
        return false;
    }
    bound_ = modifier;
    config_.modifier = modifier;
    keymapChanged();
    return true;
}

void SwayKeyTap::unbind() {
    if (!bound_) return;
    ipc_->run("unbindsym --no-repeat " + swayCombination(*bound_, false) + "; unbindsym --no-repeat " +
              swayCombination(*bound_, true));
    bound_.reset();
}

void SwayKeyTap::setEnabled(bool enabled) { enabled_.store(enabled); }

void SwayKeyTap::attach() {
    if (attached_) return;
    attached_ = true;
    ipc_->onEvent = [weak = weak_from_this()](std::uint32_t type, const nlohmann::json& event) {
        if (auto self = weak.lock()) self->eventArrived(type, event);
    };
    ipc_->onClosed = [] { log("[Pavlune][TAP] sway's IPC connection closed; the hotkey is gone with it"); };
    if (loop_) ipc_->subscribe({"binding", "workspace"}, *loop_);
    WaylandDisplay::KeyboardListener listener;
    auto weak = weak_from_this();
    listener.onEnter = [weak](wl_surface* surface, const std::vector<std::uint32_t>&) {
        auto self = weak.lock();
        if (self && self->surface_->is(surface)) self->keyboardEntered();
    };
    listener.onLeave = [weak](wl_surface* surface) {
        auto self = weak.lock();
        if (self && self->surface_->is(surface) && self->switching_) self->keyboardLost();
    };
    listener.onModifiers = [weak](std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked, std::uint32_t) {
        if (auto self = weak.lock()) self->modifiersChanged(depressed, latched, locked);
    };
    listener.onKey = [weak](std::uint32_t key, bool pressed, std::uint32_t time) {
        if (auto self = weak.lock(); self && pressed) self->keyPressed(key, time);
    };
    listener.onKeymap = [weak](xkb_keymap*) {
        if (auto self = weak.lock()) self->keymapChanged();
    };
    display_->keyboardListener = std::move(listener);
}

void SwayKeyTap::detach() {
    if (!attached_) return;
    attached_ = false;
    if (switching_) endSwitching();
    ipc_->onEvent = nullptr;
    display_->keyboardListener = {};
}

void SwayKeyTap::setModifier(xkb::SwitcherModifier modifier) {
    if (bound_ == modifier) return;
    const auto previous = bound_;
    if (!bind(modifier, nullptr, nullptr) && previous) bind(*previous, nullptr, nullptr);
}

void SwayKeyTap::eventArrived(std::uint32_t type, const nlohmann::json& event) {
    if (type == SwayIpcMessage::workspaceEvent) {
        // A reload drops every binding added at run time.
        if (BoundedJson::string(event, "change") == std::optional<std::string>("reload") && bound_) {
            const auto modifier = *bound_;
            bound_.reset();
            if (bind(modifier, nullptr, nullptr)) {
                log("[Pavlune][TAP] sway reloaded its configuration; the hotkey is bound again");
            } else {
                log("[Pavlune][TAP] the hotkey could not be bound again");
            }
        }
        return;
    }
    if (type != SwayIpcMessage::bindingEvent) return;

    const auto binding = event.find("binding");
    if (binding == event.end() || !binding->is_object()) return;
    const auto command = BoundedJson::string(*binding, "command").value_or(std::string());
    if (command == "nop " + token_) hotkeyPressed(false);
    if (command == "nop " + token_ + "-reverse") hotkeyPressed(true);
}

void SwayKeyTap::hotkeyPressed(bool reverse) {
    if (!isReporting()) return;
    const std::uint64_t held = commandFlag | (reverse ? shiftFlag : 0);
    if (!switching_) {
        // The modifier going down, then Shift for the reverse key, as the keyboard itself would report them.
        report(KeyEvent{flagsChangedEventType, leftCmdKeyCode, commandFlag});
        if (reverse) report(KeyEvent{flagsChangedEventType, leftShiftKeyCode, held});
    }
    const bool passes = report(KeyEvent{keyDownEventType, tabKeyCode, held});
    if (!switching_ && !passes) beginSwitching();
}

void SwayKeyTap::beginSwitching() {
    switching_ = true;
    focused_ = false;
    reacquired_ = 0;
    ++gesture_;
    holdKeyboard();
    watchForLocker(gesture_);
}

void SwayKeyTap::watchForLocker(std::uint64_t gesture) {
    if (!config_.after || !config_.lockerHolds) return;
    config_.after(lockerPollSeconds, [weak = weak_from_this(), gesture] {
        auto self = weak.lock();
        if (!self || !self->switching_ || self->gesture_ != gesture) return;
        // The lock working: nothing is activated, and no blocked attempt is reported.
        if (self->config_.lockerHolds()) return self->abandonGesture("was shut out by a screen locker");
        self->watchForLocker(gesture);
    });
}

void SwayKeyTap::keyboardLost() {
    // sway hands the keyboard to a window that opens, even past an exclusive surface: a fresh surface takes it
    // back. Something that keeps taking it (a locker) ends the gesture.
    focused_ = false;
    if (++reacquired_ > maxReacquisitions) return blockedGesture("lost the keyboard");
    surface_->hide();
    holdKeyboard();
}

void SwayKeyTap::holdKeyboard() {
    const auto gesture = gesture_;
    if (!surface_->show()) return abandonGesture("has no surface to hold the keyboard with");
    if (config_.after) {
        config_.after(focusTimeoutSeconds, [weak = weak_from_this(), gesture] {
            auto self = weak.lock();
            if (!self || !self->switching_ || self->focused_ || self->gesture_ != gesture) return;
            self->blockedGesture("never got the keyboard");
        });
    }
}

void SwayKeyTap::endSwitching() {
    switching_ = false;
    focused_ = false;
    surface_->hide();
}

void SwayKeyTap::blockedGesture(const char* why) {
    abandonGesture(why);
    if (config_.onBlockedAttempt) config_.onBlockedAttempt();
}

void SwayKeyTap::abandonGesture(const char* why) {
    log(std::string("[Pavlune][TAP] the switcher's surface ") + why + "; the gesture is cancelled");
    endSwitching();
    report(KeyEvent{keyDownEventType, escKeyCode, reportedFlags_});
    report(KeyEvent{flagsChangedEventType, leftCmdKeyCode, 0});
}

void SwayKeyTap::keyboardEntered() {
    // The state comes in the modifiers event that follows the enter; a modifier released before the surface
    // got the keyboard shows there as not held.
    focused_ = true;
    if (config_.onKeyboardHeld) config_.onKeyboardHeld();
}

void SwayKeyTap::modifiersChanged(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked) {
    if (!switching_ || !focused_ || !keymap_) return;
    const std::uint16_t state = coreBits(depressed | latched | locked);
    const std::uint64_t flags = keymap_->flags(state);
    if (flags == reportedFlags_) return;
    // The key that changed is not told; the switcher modifier's change matters most, then Shift, then Control.
    const std::uint64_t changed = flags ^ reportedFlags_;
    const std::uint16_t code = (changed & commandFlag) ? leftCmdKeyCode
                               : (changed & shiftFlag) ? leftShiftKeyCode
                                                       : leftCtrlKeyCode;
    report(KeyEvent{flagsChangedEventType, code, flags});
    if (!(flags & commandFlag)) endSwitching();
}

void SwayKeyTap::keyPressed(std::uint32_t key, std::uint32_t time) {
    if (!switching_ || !focused_ || !keymap_ || key > 255 || !isReporting()) return;
    const auto code8 = static_cast<xkb::XkbKeymap::KeyCode>(key);
    if (keymap_->isModifierKey(code8)) return;
    const std::uint16_t code = keymap_->virtualKeyCode(code8);
    const bool passes = report(KeyEvent{keyDownEventType, code, reportedFlags_, time});
    // A Tab let through means the gesture is already over; a consumed Escape or digit ends it. The modifier is
    // then out of sight, so it is taken as released, as the key state machine expects after such an end.
    if ((passes && code == tabKeyCode) || (!passes && (code == escKeyCode || digitOfKeyCode(code)))) {
        endSwitching();
        if (reportedFlags_ & commandFlag) report(KeyEvent{flagsChangedEventType, leftCmdKeyCode, 0});
    }
}

void SwayKeyTap::keymapChanged() {
    xkb_keymap* keymap = display_->keymap();
    if (!keymap) return;
    keymap_ = xkb::XkbKeymap::fromKeymap(keymap, xkb::XkbKeymap::modifierKeysOf(keymap), config_.modifier);
}

bool SwayKeyTap::report(const KeyEvent& event) {
    if (event.type == flagsChangedEventType) reportedFlags_ = event.flags;
    return callback_ ? callback_(event) : true;
}

}  // namespace pavlune::platform::wayland
