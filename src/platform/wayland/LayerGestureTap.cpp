// A gesture's keys on a Wayland compositor: an invisible surface holds the keyboard from the gesture's start to
// the modifier's release.
#include "platform/wayland/LayerGestureTap.h"

#include "platform/KeyCodes.h"
#include "platform/Log.h"
#include "platform/Services.h"
#include "platform/wayland/KeyboardFocusSurface.h"
#include "platform/wayland/WaylandDisplay.h"

namespace pavlune::platform::wayland {

namespace {

void log(const std::string& line) {
    if (auto& log = platform::services().log) log->write(line);
}

// The modifier bits a keyboard's state carries, in the core numbering the keymap reads (Shift ... Mod5).
std::uint16_t coreBits(std::uint32_t mask) { return static_cast<std::uint16_t>(mask & 0xFF); }

}  // namespace

std::shared_ptr<LayerGestureTap> LayerGestureTap::create(std::shared_ptr<WaylandDisplay> display, Config config,
                                                         EventTapService::Callback callback) {
    if (!display || !display->layerShell()) {
        log("[Pavlune][TAP] the compositor offers no layer shell to hold the keyboard with");
        return nullptr;
    }
    return std::shared_ptr<LayerGestureTap>(new LayerGestureTap(std::move(display), std::move(config), std::move(callback)));
}

LayerGestureTap::LayerGestureTap(std::shared_ptr<WaylandDisplay> display, Config config,
                                 EventTapService::Callback callback)
    : display_(std::move(display)),
      surface_(std::make_unique<KeyboardFocusSurface>(display_)),
      config_(std::move(config)),
      callback_(std::move(callback)) {
    keymapChanged();
}

LayerGestureTap::~LayerGestureTap() { detach(); }

void LayerGestureTap::setEnabled(bool enabled) { enabled_.store(enabled); }

void LayerGestureTap::attach() {
    if (attached_) return;
    attached_ = true;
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

void LayerGestureTap::detach() {
    if (!attached_) return;
    attached_ = false;
    if (switching_) endSwitching();
    display_->keyboardListener = {};
}

void LayerGestureTap::setModifier(xkb::SwitcherModifier modifier) {
    config_.modifier = modifier;
    keymapChanged();
}

void LayerGestureTap::hotkeyPressed(bool reverse) {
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

void LayerGestureTap::beginSwitching() {
    switching_ = true;
    focused_ = false;
    reacquired_ = 0;
    ++gesture_;
    holdKeyboard();
    watchForLocker(gesture_);
}

void LayerGestureTap::watchForLocker(std::uint64_t gesture) {
    if (!config_.after || !config_.lockerHolds) return;
    config_.after(lockerPollSeconds, [weak = weak_from_this(), gesture] {
        auto self = weak.lock();
        if (!self || !self->switching_ || self->gesture_ != gesture) return;
        // The lock working: nothing is activated, and no blocked attempt is reported.
        if (self->config_.lockerHolds()) return self->abandonGesture("was shut out by a screen locker");
        self->watchForLocker(gesture);
    });
}

void LayerGestureTap::keyboardLost() {
    // sway hands the keyboard to a window that opens, even past an exclusive surface: a fresh surface takes it
    // back. Something that keeps taking it (a locker) ends the gesture.
    focused_ = false;
    if (++reacquired_ > maxReacquisitions) return blockedGesture("lost the keyboard");
    surface_->hide();
    holdKeyboard();
}

void LayerGestureTap::holdKeyboard() {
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

void LayerGestureTap::endSwitching() {
    switching_ = false;
    focused_ = false;
    surface_->hide();
}

void LayerGestureTap::blockedGesture(const char* why) {
    abandonGesture(why);
    if (config_.onBlockedAttempt) config_.onBlockedAttempt();
}

void LayerGestureTap::abandonGesture(const char* why) {
    log(std::string("[Pavlune][TAP] the switcher's surface ") + why + "; the gesture is cancelled");
    endSwitching();
    report(KeyEvent{keyDownEventType, escKeyCode, reportedFlags_});
    report(KeyEvent{flagsChangedEventType, leftCmdKeyCode, 0});
}

void LayerGestureTap::keyboardEntered() {
    // The state comes in the modifiers event that follows the enter; a modifier released before the surface
    // got the keyboard shows there as not held.
    focused_ = true;
    if (config_.onKeyboardHeld) config_.onKeyboardHeld();
}

void LayerGestureTap::modifiersChanged(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked) {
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

void LayerGestureTap::keyPressed(std::uint32_t key, std::uint32_t time) {
    if (!switching_ || !focused_ || !keymap_ || key > 255 || !isReporting()) return;
    const auto code8 = static_cast<xkb::XkbKeymap::KeyCode>(key);
    if (keymap_->isModifierKey(code8)) return;
    const std::uint16_t code = keymap_->virtualKeyCode(code8);
    const bool passes = report(KeyEvent{keyDownEventType, code, reportedFlags_, time});
    // A Tab let through means the gesture is already over; a consumed Escape or digit ends it. The modifier is
    // then out of sight, so it is taken as released, as the key state machine expects after such an end.
    const bool escapeEnds = code == escKeyCode && !(config_.gestureContinues && config_.gestureContinues());
    if ((passes && code == tabKeyCode) || (!passes && (escapeEnds || digitOfKeyCode(code)))) {
        endSwitching();
        if (reportedFlags_ & commandFlag) report(KeyEvent{flagsChangedEventType, leftCmdKeyCode, 0});
    }
}

void LayerGestureTap::keymapChanged() {
    xkb_keymap* keymap = display_->keymap();
    if (!keymap) return;
    keymap_ = xkb::XkbKeymap::fromKeymap(keymap, xkb::XkbKeymap::modifierKeysOf(keymap), config_.modifier);
}

bool LayerGestureTap::report(const KeyEvent& event) {
    if (event.type == flagsChangedEventType) reportedFlags_ = event.flags;
    return callback_ ? callback_(event) : true;
}

}  // namespace pavlune::platform::wayland
