// Key positions to virtual key codes (ANSI layout numbering), read through xkbcommon and a core modifier map.
#include "platform/xkb/XkbKeymap.h"

#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <memory>

#include "platform/KeyCodes.h"

namespace pavlune::platform::xkb {

namespace {

// Turns XKB key names into key codes, and those into virtual key codes and modifier masks. A
// keymap is built once, by fromKeymap() or straight through the constructor, and the remaining
// methods just read its tables. modifierKeysOf() can supply the modifier lists when the caller has
// none from a server. The constructor fills the tables in steps that depend on each other: names,
// then virtual codes, then the mask of each key, then the switcher and lock masks, and last a
// correction that ties Command's codes to the switcher's bit.
struct NamedKey {
    const char* xkbName;
    std::uint16_t virtualCode;
    const char* label;
};

// The switcher modifier's keys are filled in by the chosen modifier (see below).
constexpr NamedKey namedKeys[] = {
    {"AC01", 0, "A"},                        {"AC02", 1, "S"},                        {"AC03", 2, "D"},
    {"AC04", 3, "F"},                        {"AC06", 4, "H"},                        {"AC05", 5, "G"},
    {"AB01", 6, "Z"},                        {"AB02", 7, "X"},                        {"AB03", 8, "C"},
    {"AB04", 9, "V"},                        {"LSGT", 10, "<"},                       {"AB05", 11, "B"},
    {"AD01", qKeyCode, "Q"},                 {"AD02", wKeyCode, "W"},                      {"AD03", 14, "E"},
    {"AD04", 15, "R"},                       {"AD06", 16, "Y"},                       {"AD05", 17, "T"},
    {"AE01", digitKeyCodes[1], "1"},         {"AE02", digitKeyCodes[2], "2"},         {"AE03", digitKeyCodes[3], "3"},
    {"AE04", digitKeyCodes[4], "4"},         {"AE06", digitKeyCodes[6], "6"},         {"AE05", digitKeyCodes[5], "5"},
    {"AE12", 24, "="},                       {"AE09", digitKeyCodes[9], "9"},         {"AE07", digitKeyCodes[7], "7"},
    {"AE11", 27, "-"},                       {"AE08", digitKeyCodes[8], "8"},         {"AE10", digitKeyCodes[0], "0"},
    {"AD12", 30, "]"},                       {"AD09", 31, "O"},                       {"AD07", 32, "U"},
    {"AD11", 33, "["},                       {"AD08", 34, "I"},                       {"AD10", 35, "P"},
    {"RTRN", 36, "Return"},                  {"AC09", 37, "L"},                       {"AC07", 38, "J"},
    {"AC11", 39, "'"},                       {"AC08", 40, "K"},                       {"AC10", 41, ";"},
    {"BKSL", 42, "\\"},                      {"AB08", 43, ","},                       {"AB10", 44, "/"},
    {"AB06", 45, "N"},                       {"AB07", 46, "M"},                       {"AB09", 47, "."},
    {"TAB", tabKeyCode, "Tab"},              {"SPCE", 49, "Space"},                   {"TLDE", aboveTabKeyCode, "`"},
    {"BKSP", 51, "BackSpace"},               {"ESC", escKeyCode, "Escape"},           {"LFSH", leftShiftKeyCode, "Shift_L"},
    {"CAPS", 57, "Caps_Lock"},               {"LCTL", leftCtrlKeyCode, "Control_L"},  {"RTSH", rightShiftKeyCode, "Shift_R"},
    {"RCTL", rightCtrlKeyCode, "Control_R"}, {"FK05", 96, "F5"},                      {"FK06", 97, "F6"},
    {"FK07", 98, "F7"},                      {"FK03", 99, "F3"},                      {"FK08", 100, "F8"},
    {"FK09", 101, "F9"},                     {"FK11", 103, "F11"},                    {"FK10", 109, "F10"},
    {"FK12", 111, "F12"},                    {"HOME", 115, "Home"},                   {"PGUP", 116, "Prior"},
    {"DELE", 117, "Delete"},                 {"FK04", 118, "F4"},                     {"END", 119, "End"},
    {"FK02", 120, "F2"},                     {"PGDN", 121, "Next"},                   {"FK01", 122, "F1"},
    {"LEFT", arrowLeftKeyCode, "Left"},      {"RGHT", arrowRightKeyCode, "Right"},    {"DOWN", arrowDownKeyCode, "Down"},
    {"UP", arrowUpKeyCode, "Up"},
};

// Left and right keys of the two modifiers a switcher may use; the chosen one takes Command's codes, the other
// Option's.
constexpr const char* superKeys[] = {"LWIN", "RWIN"};
constexpr const char* altKeys[] = {"LALT", "RALT"};
constexpr auto commandCodes = cmdKeyCodes;
// Indexed by side like superKeys and altKeys: 0 is left, 1 is right.
constexpr std::uint16_t optionCodes[] = {leftOptionKeyCode, rightOptionKeyCode};

constexpr std::uint16_t shiftMask = 1 << 0;
constexpr std::uint16_t lockMaskBit = 1 << 1;
constexpr std::uint16_t controlMask = 1 << 2;

}  // namespace

SwitcherModifier switcherModifierFromPreference(const std::string& value) {
    return value == "alt" ? SwitcherModifier::alt : SwitcherModifier::super;
}

std::string hotkeyName(SwitcherModifier modifier) {
    return modifier == SwitcherModifier::super ? "Super+Tab" : "Alt+Tab";
}

XkbKeymap::XkbKeymap(std::map<std::string, KeyCode> keysByName,
                     const ModifierKeys& modifierKeys, SwitcherModifier modifier)
    : keysByName_(std::move(keysByName)), modifier_(modifier) {
    // Keys that no table names must read as unknown, since 0 is a real code here (the A key).
    virtualCodes_.fill(unknownKeyCode);
    for (const auto& key : namedKeys) {
        if (auto code = keycode(key.xkbName)) virtualCodes_[*code] = key.virtualCode;
    }
    const bool isSuper = modifier == SwitcherModifier::super;
    for (int side = 0; side < 2; ++side) {
        // With Super chosen, LWIN and RWIN get Command's codes and LALT and RALT get Option's;
        // with Alt chosen the two pairs swap. A name missing from the keymap is skipped.
        if (auto code = keycode(superKeys[side])) virtualCodes_[*code] = isSuper ? commandCodes[side] : optionCodes[side];
        if (auto code = keycode(altKeys[side])) virtualCodes_[*code] = isSuper ? optionCodes[side] : commandCodes[side];
    }
    for (std::size_t bit = 0; bit < modifierKeys.size(); ++bit) {
        for (KeyCode key : modifierKeys[bit]) {
            // Key code 0 marks an unused slot in a modifier map, not a key. The index is the core
            // bit, so a key listed under index 6 (Mod4) gets 0x40; a key listed under several
            // modifiers collects all their bits.
            if (key != 0) modifierMasks_[key] |= static_cast<std::uint16_t>(1u << bit);
        }
    }
    // The left key decides; a right Alt is often AltGr and sits on another bit.
    const auto& keys = isSuper ? superKeys : altKeys;
    // maskOf() reads modifierMasks_, so this has to come after the loop above. The right key is
    // asked only when the left one is missing or bound to no modifier.
    switcherMask_ = maskOf(keys[0]) ? maskOf(keys[0]) : maskOf(keys[1]);
    numLockMask_ = maskOf("NMLK");
    scrollLockMask_ = maskOf("SCLK");
    // Whatever key sets the bit is the modifier; a key that does not is not, whatever its name.
    for (std::size_t key = 0; key < virtualCodes_.size(); ++key) {
        // If Caps Lock is mapped onto Mod4 and Super sits there too, its code 57 becomes Command's
        // first code. If LWIN is bound to no modifier while RWIN is, LWIN loses its Command code.
        // When the switcher mask is 0, both named keys lose theirs.
        const bool isCommand = virtualCodes_[key] == commandCodes[0] || virtualCodes_[key] == commandCodes[1];
        if (switcherMask_ && (modifierMasks_[key] & switcherMask_)) {
            if (!isCommand) virtualCodes_[key] = commandCodes[0];
        } else if (isCommand) {
            virtualCodes_[key] = unknownKeyCode;
        }
        // Collects the bits that at least one key sets; otherModifierCombinations() starts from
        // them.
        boundMask_ |= modifierMasks_[key];
    }
}

// A null keymap is accepted and gives a map without named keys, though modifierKeys still fill the
// masks.
XkbKeymap XkbKeymap::fromKeymap(xkb_keymap* keymap, const ModifierKeys& modifierKeys, SwitcherModifier modifier) {
    std::map<std::string, KeyCode> keysByName;
    auto add = [&](const char* name) {
        const xkb_keycode_t code = keymap ? xkb_keymap_key_by_name(keymap, name) : XKB_KEYCODE_INVALID;
        // Key codes are stored in 8 bits, so a larger one is left out rather than truncated onto
        // some other key.
        if (code != XKB_KEYCODE_INVALID && code <= 255) keysByName[name] = static_cast<KeyCode>(code);
    };
    for (const auto& key : namedKeys) add(key.xkbName);
    for (const char* name : {"LWIN", "RWIN", "LALT", "RALT", "NMLK", "SCLK"}) add(name);
    return XkbKeymap(std::move(keysByName), modifierKeys, modifier);
}

XkbKeymap::ModifierKeys XkbKeymap::modifierKeysOf(xkb_keymap* keymap) {
    ModifierKeys modifierKeys;
    if (!keymap) return modifierKeys;
    // The real modifiers by name; their indices in a keymap need not be their core bits.
    constexpr const char* realNames[8] = {XKB_MOD_NAME_SHIFT, XKB_MOD_NAME_CAPS, XKB_MOD_NAME_CTRL, "Mod1",
                                          "Mod2",             "Mod3",            "Mod4",            "Mod5"};
    xkb_mod_index_t indices[8];
    // A modifier the keymap lacks yields XKB_MOD_INVALID, which is tested before the index is used
    // below.
    for (int bit = 0; bit < 8; ++bit) indices[bit] = xkb_keymap_mod_get_index(keymap, realNames[bit]);
    std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state(nullptr, &xkb_state_unref);
    // The upper limit keeps each code within KeyCode. The loop variable is wider than that, so it
    // can pass 255 and end the loop.
    const xkb_keycode_t last = std::min<xkb_keycode_t>(xkb_keymap_max_keycode(keymap), 255);
    for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap); key <= last; ++key) {
        // Each key starts from a fresh state; otherwise a modifier held or locked by an earlier
        // key would be credited to this one too.
        state.reset(xkb_state_new(keymap));
        // When no state can be made, the keys found so far are still returned.
        if (!state) break;
        // A lock key sets its modifier as locked; any other modifier key sets it as held.
        if (!(xkb_state_update_key(state.get(), key, XKB_KEY_DOWN) & (XKB_STATE_MODS_DEPRESSED | XKB_STATE_MODS_LOCKED))) {
            continue;
        }
        for (int bit = 0; bit < 8; ++bit) {
            if (indices[bit] != XKB_MOD_INVALID &&
                xkb_state_mod_index_is_active(state.get(), indices[bit],
                                              static_cast<xkb_state_component>(XKB_STATE_MODS_DEPRESSED |
                                                                               XKB_STATE_MODS_LOCKED)) > 0) {
                modifierKeys[bit].push_back(static_cast<KeyCode>(key));
            }
        }
    }
    return modifierKeys;
}

std::optional<XkbKeymap::KeyCode> XkbKeymap::keycode(const std::string& xkbName) const {
    auto found = keysByName_.find(xkbName);
    if (found == keysByName_.end()) return std::nullopt;
    return found->second;
}

// KeyCode has 8 bits and the table 256 entries, so the index needs no range check.
std::uint16_t XkbKeymap::virtualKeyCode(KeyCode key) const { return virtualCodes_[key]; }

std::uint64_t XkbKeymap::flags(std::uint16_t modifierState) const {
    std::uint64_t result = 0;
    if (modifierState & shiftMask) result |= shiftFlag;
    if (modifierState & controlMask) result |= controlFlag;
    // Command follows whichever bit the switcher's key sits on, while Shift and Control have fixed
    // bits. Other modifiers, the locks included, give no flag.
    if (switcherMask_ && (modifierState & switcherMask_)) result |= commandFlag;
    return result;
}

bool XkbKeymap::isModifierKey(KeyCode key) const { return modifierMasks_[key] != 0; }

bool XkbKeymap::isSwitcherKey(KeyCode key) const {
    return switcherMask_ != 0 && (modifierMasks_[key] & switcherMask_) != 0;
}

std::vector<std::uint16_t> XkbKeymap::lockCombinations() const {
    std::vector<std::uint16_t> combinations{0};
    for (std::uint16_t lock : {static_cast<std::uint16_t>(lockMaskBit), numLockMask_, scrollLockMask_}) {
        if (lock == 0) continue;
        // The count is taken before appending, so each lock is added once to the combinations that
        // existed before it. With Caps on 0x02, Num on 0x10 and no Scroll Lock, the list grows
        // from {0} to {0, 0x02} to {0, 0x02, 0x10, 0x12}.
        const std::size_t count = combinations.size();
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint16_t combined = combinations[i] | lock;
            // Two locks may share a bit, which would otherwise put the same combination in the
            // list twice.
            bool known = false;
            for (auto existing : combinations) known = known || existing == combined;
            if (!known) combinations.push_back(combined);
        }
    }
    return combinations;
}

std::uint16_t XkbKeymap::lockMask() const {
    return static_cast<std::uint16_t>(lockMaskBit | numLockMask_ | scrollLockMask_);
}

std::vector<std::uint16_t> XkbKeymap::otherModifierCombinations() const {
    // Caps Lock may be locked without a key on its bit (a request from another client); the rest need a key.
    const std::uint16_t others = (boundMask_ | lockMaskBit) & 0xFF & ~switcherMask_;
    std::vector<std::uint16_t> combinations{0};
    // The 16-bit type lets the bit reach 0x100 and end the loop; in 8 bits it would wrap to 0 and
    // never exceed the limit.
    for (std::uint16_t bit = 1; bit <= 0x80; bit <<= 1) {
        if (!(others & bit)) continue;
        const std::size_t count = combinations.size();
        for (std::size_t i = 0; i < count; ++i) combinations.push_back(combinations[i] | bit);
    }
    return combinations;
}

// Names come in a fixed order whatever the bits: switcher, Control, Shift, Mod1 to Mod5, then the
// locks. With Super on 0x40, modifiers 0x41 and the Tab key give "Super+Shift+Tab".
std::string XkbKeymap::describe(std::uint16_t modifiers, KeyCode key) const {
    std::string text;
    auto part = [&](bool present, const char* name) {
        if (present) text += std::string(name) + "+";
    };
    const std::uint16_t locks = lockMaskBit | numLockMask_ | scrollLockMask_;
    part(switcherMask_ && (modifiers & switcherMask_), modifier_ == SwitcherModifier::super ? "Super" : "Alt");
    part(modifiers & controlMask, "Control");
    part(modifiers & shiftMask, "Shift");
    // Bits that have a name of their own are removed, so none is also printed as a ModN. Bit 3 is
    // Mod1, hence the 2 subtracted below.
    const std::uint16_t others = modifiers & ~(switcherMask_ | controlMask | shiftMask | locks);
    for (int bit = 3; bit < 8; ++bit) part(others & (1u << bit), ("Mod" + std::to_string(bit - 2)).c_str());
    part(modifiers & lockMaskBit, "CapsLock");
    part(numLockMask_ && (modifiers & numLockMask_), "NumLock");
    part(scrollLockMask_ && (modifiers & scrollLockMask_), "ScrollLock");
    for (const auto& named : namedKeys) {
        // The label is that of the key's position, not what the user's layout types there. A key
        // outside the table is printed by number, such as "keycode 200".
        if (auto code = keycode(named.xkbName); code && *code == key) return text + named.label;
    }
    return text + "keycode " + std::to_string(key);
}

// Gives 0 both for a name the keymap lacks and for a key bound to no modifier; callers treat the
// two alike.
std::uint16_t XkbKeymap::maskOf(const std::string& xkbName) const {
    auto code = keycode(xkbName);
    return code ? modifierMasks_[*code] : 0;
}

}  // namespace pavlune::platform::xkb
