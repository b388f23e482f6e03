// Hotkey and switching grabs, raw key presses and XKB modifier state turned into (type, key code, flags) events.
#include "platform/x11/X11KeyTap.h"

#include <xcb/xinput.h>
// xkb.h names a field "explicit"; C++ needs it renamed while the header is read.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "platform/KeyCodes.h"
#include "platform/Log.h"
#include "platform/posix/DisplayConnectionLoss.h"
#include "platform/x11/X11GrabWatch.h"

namespace pavlune::platform::x11 {

namespace {

// The header all XKB events share.
struct XkbEventHeader {
    std::uint8_t responseType;
    std::uint8_t xkbType;
    std::uint16_t sequence;
    xcb_timestamp_t time;
    std::uint8_t deviceId;
};

// The keys consumed while switching (Tab is already held by the hotkey grabs).
constexpr const char* switchingKeys[] = {"LEFT", "RGHT", "UP", "DOWN", "AD01", "ESC", "LCTL", "RCTL"};
// The key above Tab opens the window strip, W closes a window in it.
constexpr const char* windowStripKeys[] = {"TLDE", "AD02"};
constexpr const char* digitKeys[] = {"AE01", "AE02", "AE03", "AE04", "AE05",
                                     "AE06", "AE07", "AE08", "AE09", "AE10"};

// Shift and Control are often held with the switcher modifier: the switching keys are grabbed with them (and the
// locks) from the start; any other state is added the moment it is seen.
constexpr std::uint16_t commonModifiers[] = {0, XCB_MOD_MASK_SHIFT, XCB_MOD_MASK_CONTROL,
                                             XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL};

const char* modifierName(xkb::SwitcherModifier modifier) { return modifier == xkb::SwitcherModifier::super ? "Super" : "Alt"; }

}  // namespace

X11KeyTap::X11KeyTap(std::unique_ptr<XcbConnection> connection, std::shared_ptr<posix::FdEventLoop> loop, Config config,
                     EventTapService::Callback callback)
    : connection_(std::move(connection)),
      loop_(std::move(loop)),
      config_(std::move(config)),
      callback_(std::move(callback)),
      hotkeyGrabs_(*connection_),
      switchingGrabs_(*connection_) {}

X11KeyTap::~X11KeyTap() {
    watch_.reset();
    grabWatch_.reset();
    switchingGrabs_.releaseAll();
    hotkeyGrabs_.releaseAll();
}

std::optional<xkb::XkbKeymap> X11KeyTap::readKeymap(XcbConnection& connection, std::int32_t deviceId,
                                                    xkb::SwitcherModifier modifier) {
    std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS),
                                                                       &xkb_context_unref);
    if (!context) return std::nullopt;
    std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap(
        xkb_x11_keymap_new_from_device(context.get(), connection.get(), deviceId, XKB_KEYMAP_COMPILE_NO_FLAGS),
        &xkb_keymap_unref);
    if (!keymap) return std::nullopt;
    auto reply = connection.reply(&xcb_get_modifier_mapping_reply, xcb_get_modifier_mapping(connection.get()));
    if (!reply) return std::nullopt;
    xkb::XkbKeymap::ModifierKeys modifierKeys;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply.get());
    const int perModifier = reply->keycodes_per_modifier;
    if (xcb_get_modifier_mapping_keycodes_length(reply.get()) >= 8 * perModifier) {
        for (int bit = 0; bit < 8; ++bit) {
            for (int i = 0; i < perModifier; ++i) modifierKeys[bit].push_back(codes[bit * perModifier + i]);
        }
    }
    return xkb::XkbKeymap::fromKeymap(keymap.get(), modifierKeys, modifier);
}

std::shared_ptr<X11KeyTap> X11KeyTap::create(std::unique_ptr<XcbConnection> connection,
                                             std::shared_ptr<posix::FdEventLoop> loop, Config config,
                                             EventTapService::Callback callback,
                                             std::optional<std::string>* refusedHotkey) {
    if (!connection || !loop) return nullptr;
    std::shared_ptr<X11KeyTap> tap(
        new X11KeyTap(std::move(connection), std::move(loop), std::move(config), std::move(callback)));
    if (!tap->setUp()) {
        if (refusedHotkey) *refusedHotkey = tap->refusedHotkey_;
        return nullptr;
    }
    return tap;
}

bool X11KeyTap::setUp() {
    xcb_connection_t* c = connection_->get();
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint8_t errorBase = 0;
    const bool hasXkb =
        xkb_x11_setup_xkb_extension(c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                    XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, &major, &minor, &xkbEventBase_, &errorBase);
    keyboardDevice_ = hasXkb ? xkb_x11_get_core_keyboard_device_id(c) : -1;
    const xcb_query_extension_reply_t* xinput = xcb_get_extension_data(c, &xcb_input_id);
    bool hasXInput2 = false;
    if (xinput && xinput->present) {
        xinputOpcode_ = xinput->major_opcode;
        // Announcing 2.0 (not later) is what keeps raw events away while another client holds the keyboard.
        auto version = connection_->reply(&xcb_input_xi_query_version_reply, xcb_input_xi_query_version(c, 2, 0));
        hasXInput2 = version && version->major_version >= 2;
    }
    if (!hasXkb || keyboardDevice_ < 0 || !hasXInput2) {
        log("[Pavlune][TAP] the X server offers no XKB or no XInput 2");
        return false;
    }

    struct {
        xcb_input_event_mask_t head;
        std::uint32_t mask;
    } raw{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS};
    xcb_input_xi_select_events(c, connection_->root(), 1, &raw.head);

    xcb_xkb_select_events_details_t details{};
    details.affectNewKeyboard = XCB_XKB_NKN_DETAIL_KEYCODES;
    details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
    details.affectState = XCB_XKB_STATE_PART_MODIFIER_STATE;
    details.stateDetails = XCB_XKB_STATE_PART_MODIFIER_STATE;
    const std::uint16_t events =
        XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY | XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
    const std::uint16_t mapParts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                                   XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS |
                                   XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
                                   XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
    if (connection_->check(xcb_xkb_select_events_aux_checked(
            c, static_cast<xcb_xkb_device_spec_t>(keyboardDevice_), events, 0, 0, mapParts, mapParts, &details))) {
        log("[Pavlune][TAP] the X server refused XKB state notices");
        return false;
    }

    auto keymap = X11KeyTap::readKeymap(*connection_, keyboardDevice_, config_.modifier);
    if (!usable(keymap, config_.modifier)) return false;
    useKeymap(std::move(*keymap));
    if (auto state = connection_->reply(&xcb_xkb_get_state_reply,
                                        xcb_xkb_get_state(c, static_cast<xcb_xkb_device_spec_t>(keyboardDevice_)))) {
        modifierState_ = state->mods;
        grabState_ = state->compatGrabMods;
    }
    if (!grabHotkey()) return false;
    if (config_.grabTracker) {
        grabWatch_ = std::make_unique<X11GrabWatch>(
            *connection_, config_.grabTracker, ::getpid(),
            [this](xcb_keycode_t key) { return keymap_->isModifierKey(key); }, config_.ownPopupOpen);
        grabWatch_->start([this] {
            loop_->post([weak = weak_from_this()] {
                if (auto self = weak.lock()) self->dispatch();
            });
        });
    }
    return true;
}

bool X11KeyTap::usable(const std::optional<xkb::XkbKeymap>& keymap, xkb::SwitcherModifier modifier) const {
    if (keymap && keymap->switcherMask() != 0 && keymap->keycode("TAB")) return true;
    log(std::string("[Pavlune][TAP] the keyboard has no ") + modifierName(modifier) + " modifier or no Tab key");
    return false;
}

void X11KeyTap::useKeymap(xkb::XkbKeymap keymap) {
    keymap_ = std::move(keymap);
    grabbedKeys_.fill(false);
    auto mark = [this](const char* name) {
        if (auto key = keymap_->keycode(name)) grabbedKeys_[*key] = true;
    };
    mark("TAB");
    for (const char* name : switchingKeys) mark(name);
    for (const char* name : digitKeys) mark(name);
    for (const char* name : windowStripKeys) mark(name);
}

std::vector<X11KeyGrabs::Grab> X11KeyTap::grabsOf(xcb_keycode_t key) const {
    std::vector<X11KeyGrabs::Grab> grabs;
    const std::uint16_t modifier = keymap_->switcherMask();
    for (std::uint16_t others : keymap_->otherModifierCombinations()) {
        grabs.push_back({key, static_cast<std::uint16_t>(modifier | others)});
    }
    return grabs;
}

bool X11KeyTap::grabHotkey() {
    // With only lock keys beside the modifier the hotkey must be ours; any other combination is ours if free.
    const auto locks = keymap_->lockCombinations();
    const std::uint16_t modifier = keymap_->switcherMask();
    std::vector<X11KeyGrabs::Grab> required;
    std::vector<X11KeyGrabs::Grab> available;
    for (const auto& grab : grabsOf(*keymap_->keycode("TAB"))) {
        const bool onlyLocks = std::find(locks.begin(), locks.end(), grab.modifiers & ~modifier) != locks.end();
        (onlyLocks ? required : available).push_back(grab);
    }
    const std::string hotkey = std::string(modifierName(config_.modifier)) + "+Tab";
    if (auto refused = hotkeyGrabs_.takeAll(required)) {
        log("[Pavlune][TAP] " + keymap_->describe(refused->modifiers, refused->key) +
            " is already grabbed by another X client");
        refusedHotkey_ = hotkey;
        return false;
    }
    if (heldThroughXInput2(required)) {
        hotkeyGrabs_.releaseAll();
        log("[Pavlune][TAP] " + hotkey + " is already grabbed by another X client through XInput 2");
        refusedHotkey_ = hotkey;
        return false;
    }
    // A grab of the modifier key alone (GNOME's overlay key: Super by itself opens the overview) freezes the
    // keyboard while the key is down and hands the Tab that follows to the focused window, past our grab.
    std::vector<X11KeyGrabs::Grab> modifierAlone;
    for (int key = 8; key <= 255; ++key) {
        if (!keymap_->isSwitcherKey(static_cast<xcb_keycode_t>(key))) continue;
        for (std::uint16_t lockState : locks) modifierAlone.push_back({static_cast<xcb_keycode_t>(key), lockState});
    }
    if (heldThroughXInput2(modifierAlone)) {
        hotkeyGrabs_.releaseAll();
        log(std::string("[Pavlune][TAP] ") + modifierName(config_.modifier) +
            " alone is grabbed by another X client through XInput 2, which takes the Tab that follows");
        refusedHotkey_ = hotkey;
        return false;
    }
    refusedHotkey_.reset();
    hotkeyGrabs_.takeAvailable(available);
    return true;
}

bool X11KeyTap::heldThroughXInput2(const std::vector<X11KeyGrabs::Grab>& grabs) {
    // Passive grabs of different kinds never conflict in the server, so a manager's XInput 2 grab (Mutter binds
    // its shortcuts so) lets our core grab through and then takes every press. Grabs of the same kind on the same
    // device do conflict: the manager's shows up as a failed modifier state in the reply.
    xcb_connection_t* c = connection_->get();
    const auto device = static_cast<xcb_input_device_id_t>(keyboardDevice_);
    const std::uint32_t mask = XCB_INPUT_XI_EVENT_MASK_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_KEY_RELEASE;
    bool held = false;
    std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> perKey;
    for (const auto& grab : grabs) {
        auto it = std::find_if(perKey.begin(), perKey.end(), [&](const auto& entry) { return entry.first == grab.key; });
        if (it == perKey.end()) it = perKey.insert(perKey.end(), {grab.key, {}});
        it->second.push_back(grab.modifiers);
    }
    for (const auto& [key, modifiers] : perKey) {
        auto reply = connection_->reply(
            &xcb_input_xi_passive_grab_device_reply,
            xcb_input_xi_passive_grab_device(c, XCB_CURRENT_TIME, connection_->root(), XCB_NONE, key, device,
                                             static_cast<std::uint16_t>(modifiers.size()), 1,
                                             XCB_INPUT_GRAB_TYPE_KEYCODE, XCB_INPUT_GRAB_MODE_22_ASYNC,
                                             XCB_INPUT_GRAB_MODE_22_ASYNC, 0, &mask, modifiers.data()));
        // No answer at all proves nothing either way: the core grab stands.
        if (reply && reply->num_modifiers > 0) held = true;
        // Only our own grabs are removed; the states that failed were never ours.
        connection_->check(xcb_input_xi_passive_ungrab_device_checked(
            c, connection_->root(), key, device, static_cast<std::uint16_t>(modifiers.size()),
            XCB_INPUT_GRAB_TYPE_KEYCODE, modifiers.data()));
    }
    return held;
}

void X11KeyTap::suspendHotkey() {
    hotkeySuspended_ = true;
    hotkeyGrabs_.releaseAll();
}

void X11KeyTap::resumeHotkey() {
    hotkeySuspended_ = false;
    if (enabled_.load() && hotkeyGrabs_.empty() && !grabHotkey()) enabled_.store(false);
}

void X11KeyTap::setEnabled(bool enabled) {
    enabled_.store(enabled);
    if (std::this_thread::get_id() == ownerThread_) {
        applyEnabled(enabled);
        return;
    }
    loop_->post([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->applyEnabled(self->enabled_.load());
    });
}

void X11KeyTap::applyEnabled(bool enabled) {
    if (!enabled) {
        endSwitching();
        hotkeySuspended_ = false;
        hotkeyGrabs_.releaseAll();
        enabled_.store(false);
        return;
    }
    if (hotkeyGrabs_.empty() && !hotkeySuspended_ && !grabHotkey()) {
        enabled_.store(false);
        return;
    }
    enabled_.store(true);
    // Round trips may have queued events that the socket will not announce again.
    loop_->post([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->dispatch();
    });
}

void X11KeyTap::setModifier(xkb::SwitcherModifier modifier) {
    if (std::this_thread::get_id() == ownerThread_) {
        applyModifier(modifier);
        return;
    }
    loop_->post([weak = weak_from_this(), modifier] {
        if (auto self = weak.lock()) self->applyModifier(modifier);
    });
}

void X11KeyTap::applyModifier(xkb::SwitcherModifier modifier) {
    if (modifier == config_.modifier) return;
    auto fresh = X11KeyTap::readKeymap(*connection_, keyboardDevice_, modifier);
    if (!usable(fresh, modifier)) return;
    const bool holdsHotkey = !hotkeyGrabs_.empty() || hotkeySuspended_;
    endSwitching();
    hotkeyGrabs_.releaseAll();
    hotkeySuspended_ = false;
    const xkb::SwitcherModifier previous = config_.modifier;
    xkb::XkbKeymap previousKeymap = std::move(*keymap_);
    config_.modifier = modifier;
    useKeymap(std::move(*fresh));
    if (!holdsHotkey || grabHotkey()) return;
    // Better the switcher on the old key than on none.
    config_.modifier = previous;
    useKeymap(std::move(previousKeymap));
    if (grabHotkey()) {
        log(std::string("[Pavlune][TAP] ") + modifierName(previous) + "+Tab stays the switcher hotkey");
    } else {
        enabled_.store(false);
    }
}

void X11KeyTap::attach() {
    if (attached_) return;
    attached_ = true;
    std::weak_ptr<X11KeyTap> weak = weak_from_this();
    watch_ = loop_->watchReadable(connection_->fd(), [weak] {
        if (auto self = weak.lock()) self->dispatch();
    });
    loop_->post([weak] {
        if (auto self = weak.lock()) self->dispatch();
    });
}

void X11KeyTap::detach() {
    attached_ = false;
    watch_.reset();
    endSwitching();
}

void X11KeyTap::readPending() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_->get())) {
        pending_.emplace_back(event);
    }
}

void X11KeyTap::dispatch() {
    auto keepAlive = shared_from_this();  // a callback may drop the last reference elsewhere
    for (;;) {
        if (pending_.empty()) readPending();
        if (!pending_.empty()) {
            EventPtr event = std::move(pending_.front());
            pending_.pop_front();
            handle(event.get());
            continue;
        }
        if (!keymapChanged_) break;
        reloadKeymap();
    }
    if (connection_->hasError() && !lostLogged_) {
        lostLogged_ = true;
        if (!posix::DisplayConnectionLoss::report()) log("[Pavlune][TAP] the X connection was lost");
        watch_.reset();
        enabled_.store(false);
    }
}

void X11KeyTap::handle(const xcb_generic_event_t* event) {
    const std::uint8_t type = event->response_type & 0x7f;
    if (type == XCB_FOCUS_IN || type == XCB_FOCUS_OUT) {
        if (grabWatch_) grabWatch_->handle(event, {afterKeyPress_, afterOwnKeyPress_});
        return;
    }
    afterKeyPress_ = false;
    afterOwnKeyPress_ = false;
    if (type == 0) return;  // a switching key another client holds (or a window gone before we watched it)
    if (grabWatch_ && grabWatch_->handle(event, {})) return;
    if (type == XCB_KEY_PRESS) {
        // Through one of our grabs, with no raw press before it: the grab announced before it was ours.
        if (grabWatch_) grabWatch_->ownKeyDelivered();
        const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
        keyPressed(press->detail, press->time, true);
    } else if (isRawPress(event)) {
        const auto* raw = reinterpret_cast<const xcb_input_raw_key_press_event_t*>(event);
        if (raw->detail <= 255) {
            const auto key = static_cast<xcb_keycode_t>(raw->detail);
            const bool ours = takeGrabbedPress(key, raw->time);
            afterKeyPress_ = true;
            afterOwnKeyPress_ = ours;
            keyPressed(key, raw->time, ours);
        }
    } else if (type == XCB_MAPPING_NOTIFY) {
        keymapChanged_ = true;
    } else if (type == xkbEventBase_) {
        handleXkb(event);
    }
}

bool X11KeyTap::isRawPress(const xcb_generic_event_t* event) const {
    if ((event->response_type & 0x7f) != XCB_GE_GENERIC) return false;
    const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
    return generic->extension == xinputOpcode_ && generic->event_type == XCB_INPUT_RAW_KEY_PRESS;
}

bool X11KeyTap::takeGrabbedPress(xcb_keycode_t key, xcb_timestamp_t time) {
    // The server writes a press's raw event and the grab's delivery of it together, before the next press.
    // Times alone do not tell presses apart: two can fall in the same millisecond.
    readPending();
    for (auto it = pending_.begin(); it != pending_.end() && !isRawPress(it->get()); ++it) {
        if (((*it)->response_type & 0x7f) != XCB_KEY_PRESS) continue;
        const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(it->get());
        if (press->detail == key && press->time == time) {
            pending_.erase(it);
            return true;
        }
    }
    return false;
}

void X11KeyTap::handleXkb(const xcb_generic_event_t* event) {
    const auto* header = reinterpret_cast<const XkbEventHeader*>(event);
    if (header->deviceId != keyboardDevice_) return;
    if (header->xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY || header->xkbType == XCB_XKB_MAP_NOTIFY) {
        keymapChanged_ = true;
        return;
    }
    if (header->xkbType != XCB_XKB_STATE_NOTIFY) return;
    const auto* state = reinterpret_cast<const xcb_xkb_state_notify_event_t*>(event);
    const std::uint16_t before = modifierState_;
    modifierState_ = state->mods;
    grabState_ = state->compatGrabMods;
    if (!(state->changed & XCB_XKB_STATE_PART_MODIFIER_STATE) || !keymap_) return;
    const std::uint16_t switcherMask = keymap_->switcherMask();
    std::uint16_t code = keymap_->virtualKeyCode(state->keycode);
    // The modifier's bit changed without one of its keys (a lock request, a key action): still the modifier.
    if (((before ^ modifierState_) & switcherMask) && !keymap_->isSwitcherKey(state->keycode)) code = leftCmdKeyCode;
    // Any modifier change gives Tab back to the state machine, as it does for its own notion of a held modifier.
    if (hotkeySuspended_) resumeHotkey();
    if (grabWatch_) grabWatch_->modifiersChanged();
    if (isReporting() && callback_) {
        // A modifier change cannot be taken back from the other clients; the verdict is only advice here.
        callback_(KeyEvent{flagsChangedEventType, code, keymap_->flags(modifierState_), state->time});
    }
    if (!switching_) return;
    if (modifierState_ & switcherMask) {
        coverSwitchingStates({grabState_});
    } else {
        endSwitching();
    }
}

void X11KeyTap::keyPressed(xcb_keycode_t key, xcb_timestamp_t time, bool throughOurGrab) {
    if (!keymap_ || !isReporting() || keymap_->isModifierKey(key)) return;
    std::uint16_t code = keymap_->virtualKeyCode(key);
    // Already delivered elsewhere (another client's grab, or typed before ours was in place).
    if (!throughOurGrab && grabbedKeys_[key]) code = xkb::XkbKeymap::unknownKeyCode;
    const bool passes =
        callback_ ? callback_(KeyEvent{keyDownEventType, code, keymap_->flags(modifierState_), time}) : true;
    if (!isReporting()) return;
    if (!switching_) {
        if (code == tabKeyCode && !passes) beginSwitching();
        return;
    }
    if (passes) {
        // A Tab let through means the gesture is already over.
        if (code == tabKeyCode) endSwitching();
        return;
    }
    if (code == escKeyCode) {
        if (config_.gestureContinues && config_.gestureContinues()) return;
        endSwitching();
        suspendHotkey();
    } else if (digitOfKeyCode(code).has_value()) {
        endSwitching();
    }
}

void X11KeyTap::beginSwitching() {
    switching_ = true;
    switchingKeys_.clear();
    // The switching grabs are released key by key whatever the modifiers: never on the hotkey's own key.
    const auto tab = keymap_->keycode("TAB");
    auto add = [&](const char* name) {
        if (auto key = keymap_->keycode(name); key && key != tab) switchingKeys_.push_back(*key);
    };
    for (const char* name : switchingKeys) add(name);
    if (config_.numberShortcutsEnabled && config_.numberShortcutsEnabled()) {
        for (const char* name : digitKeys) add(name);
    }
    if (config_.windowStripEnabled && config_.windowStripEnabled()) {
        for (const char* name : windowStripKeys) add(name);
    }
    // The server checks each grab against every other grab on the root, so the gesture's start waits for each
    // one: only the common combinations with the locks as they stand now (a lock toggled during the gesture is
    // covered when its state arrives), and the state held now.
    const std::uint16_t locks = grabState_ & keymap_->lockMask();
    std::vector<std::uint16_t> states;
    for (std::uint16_t common : commonModifiers) {
        states.push_back(static_cast<std::uint16_t>(keymap_->switcherMask() | common | locks));
    }
    states.push_back(grabState_);
    coverSwitchingStates(states);
}

void X11KeyTap::coverSwitchingStates(const std::vector<std::uint16_t>& states) {
    std::vector<X11KeyGrabs::Grab> grabs;
    for (std::uint16_t state : states) {
        if (!(state & keymap_->switcherMask())) continue;
        if (std::find(switchingStates_.begin(), switchingStates_.end(), state) != switchingStates_.end()) continue;
        switchingStates_.push_back(state);
        for (xcb_keycode_t key : switchingKeys_) grabs.push_back({key, state});
    }
    if (!grabs.empty()) switchingGrabs_.takeAvailable(grabs);
}

void X11KeyTap::endSwitching() {
    switching_ = false;
    switchingStates_.clear();
    // One request per key rather than per combination: the release comes before the activation that follows.
    switchingGrabs_.releaseEveryCombination();
}

bool X11KeyTap::grabsDifferUnder(const xkb::XkbKeymap& fresh) const {
    if (!keymap_) return true;
    const xkb::XkbKeymap& current = *keymap_;
    if (fresh.switcherMask() != current.switcherMask() || fresh.lockMask() != current.lockMask() ||
        fresh.lockCombinations() != current.lockCombinations() ||
        fresh.otherModifierCombinations() != current.otherModifierCombinations()) {
        return true;
    }
    auto differs = [&](const char* name) { return fresh.keycode(name) != current.keycode(name); };
    if (differs("TAB") || std::any_of(std::begin(switchingKeys), std::end(switchingKeys), differs) ||
        std::any_of(std::begin(windowStripKeys), std::end(windowStripKeys), differs) ||
        std::any_of(std::begin(digitKeys), std::end(digitKeys), differs)) {
        return true;
    }
    // The keys on the modifier's bit decide the check for a grab of the modifier alone.
    for (int key = 8; key <= 255; ++key) {
        const auto code = static_cast<xcb_keycode_t>(key);
        if (fresh.isSwitcherKey(code) != current.isSwitcherKey(code)) return true;
    }
    return false;
}

void X11KeyTap::reloadKeymap() {
    keymapChanged_ = false;
    auto fresh = X11KeyTap::readKeymap(*connection_, keyboardDevice_, config_.modifier);
    if (!fresh) return;
    // The server announces a new keyboard whenever another device types (the first key of a second keyboard,
    // or of XTEST). Releasing and retaking the grabs then would hand a Tab typed meanwhile to the focused window.
    if (!grabsDifferUnder(*fresh)) {
        useKeymap(std::move(*fresh));
        return;
    }
    log("[Pavlune][TAP] the keyboard map moved the switcher's keys; their grabs are taken again");
    const bool hadHotkey = !hotkeyGrabs_.empty();
    const bool wasSwitching = switching_;
    endSwitching();
    hotkeyGrabs_.releaseAll();
    useKeymap(std::move(*fresh));
    if (hadHotkey && !grabHotkey()) enabled_.store(false);
    if (wasSwitching && enabled_.load()) beginSwitching();
}

}  // namespace pavlune::platform::x11
