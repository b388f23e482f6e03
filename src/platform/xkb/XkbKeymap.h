// Physical keys by XKB name, their virtual key codes, and the modifier bits that matter: the same under X11 and
// Wayland, whose key codes and core modifier bits are both XKB's.
#pragma once

#include <xkbcommon/xkbcommon.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pavlune::platform::xkb {

// Which key plays the switcher modifier.
enum class SwitcherModifier { super, alt };

// "alt" chooses Alt; anything else, unset or unknown included, keeps the default Super.
SwitcherModifier switcherModifierFromPreference(const std::string& value);
// The hotkey as people read it: "Super+Tab", "Alt+Tab".
std::string hotkeyName(SwitcherModifier modifier);

class XkbKeymap {
public:
    // XKB key codes, which X11 uses as they are; this map knows the first 256.
    using KeyCode = std::uint8_t;
    // The core modifier bits: Shift, Lock, Control, then Mod1 to Mod5.
    using ModifierKeys = std::array<std::vector<KeyCode>, 8>;
    // Keys without a virtual key code of their own.
    static constexpr std::uint16_t unknownKeyCode = 0xFFFF;

    // keysByName: XKB key names (aliases resolved) to key codes; modifierKeys: the keys of each core modifier
    // (Shift, Lock, Control, Mod1 ... Mod5), as the server's modifier map lists them.
    XkbKeymap(std::map<std::string, KeyCode> keysByName, const ModifierKeys& modifierKeys, SwitcherModifier modifier);
    // The keys this map names, read from a compiled keymap, with the keys of each core modifier as the window
    // system lists them.
    static XkbKeymap fromKeymap(xkb_keymap* keymap, const ModifierKeys& modifierKeys, SwitcherModifier modifier);
    // The keys of each core modifier as the keymap itself binds them (where no server keeps a modifier map of its
    // own): each key pressed alone, and the real modifiers it sets.
    static ModifierKeys modifierKeysOf(xkb_keymap* keymap);

    std::optional<KeyCode> keycode(const std::string& xkbName) const;
    // The virtual key code at this key's position, or unknownKeyCode.
    std::uint16_t virtualKeyCode(KeyCode key) const;
    // Shift, Control and Command (the switcher modifier) flags of a core modifier state.
    std::uint64_t flags(std::uint16_t modifierState) const;
    // A key the modifier map binds: its changes arrive as modifier changes, never as key presses.
    bool isModifierKey(KeyCode key) const;
    // A key on the switcher modifier's bit (Super or Alt themselves, and any key mapped onto the same bit, such as
    // Caps Lock turned into Super): each carries one of Command's codes.
    bool isSwitcherKey(KeyCode key) const;
    // The core modifier bit of the switcher modifier; 0 when no key sets it.
    std::uint16_t switcherMask() const { return switcherMask_; }
    SwitcherModifier switcherModifier() const { return modifier_; }
    // Every combination of the lock modifiers the server has (Caps, Num, Scroll), the empty one first.
    std::vector<std::uint16_t> lockCombinations() const;
    // Caps Lock, Num Lock and Scroll Lock together.
    std::uint16_t lockMask() const;
    // Every combination of the other modifier bits a key can set (Shift, Control, the locks, Alt, AltGr, ...),
    // the empty one first: what may be held together with the switcher modifier.
    std::vector<std::uint16_t> otherModifierCombinations() const;
    // How a grab reads to a person, e.g. "Super+Shift+Tab".
    std::string describe(std::uint16_t modifiers, KeyCode key) const;

private:
    std::uint16_t maskOf(const std::string& xkbName) const;

    std::map<std::string, KeyCode> keysByName_;
    std::array<std::uint16_t, 256> virtualCodes_{};
    std::array<std::uint16_t, 256> modifierMasks_{};
    SwitcherModifier modifier_;
    std::uint16_t switcherMask_ = 0;
    std::uint16_t boundMask_ = 0;
    std::uint16_t numLockMask_ = 0;
    std::uint16_t scrollLockMask_ = 0;
};

}  // namespace pavlune::platform::xkb
