// Where no server keeps a modifier map (Wayland), the keymap's own bindings say which keys set which modifier,
// and the switcher's keys follow from them as they do from the X server's map.
#include "platform/xkb/XkbKeymap.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/KeyCodes.h"

namespace pavlune::platform::xkb {
namespace {

using Keymap = std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)>;

// Builds the us layout for a pc105 keyboard under the evdev rules, with `options` as the only
// variation. The context may go at return because a keymap holds its own reference to it. The
// result is null when compiling fails, so callers assert on it before use.
Keymap compile(const char* options) {
    std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS),
                                                                       &xkb_context_unref);
    const xkb_rule_names names{"evdev", "pc105", "us", "", options};
    return Keymap(xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS), &xkb_keymap_unref);
}

TEST(XkbKeymapTest, TheKeymapsOwnModifierKeysGiveTheCoreBits) {
    auto keymap = compile("");
    ASSERT_TRUE(keymap);
    const auto keys = XkbKeymap::modifierKeysOf(keymap.get());
    // ORs in 1 << bit for each of the eight lists that holds the key, so an exact match also shows
    // that the key is in no other list. A key in lists 0 and 6 would give 65.
    auto bitOf = [&](const char* name) {
        const auto code = xkb_keymap_key_by_name(keymap.get(), name);
        int bits = 0;
        for (int bit = 0; bit < 8; ++bit) {
            for (auto key : keys[bit]) bits |= key == code ? 1 << bit : 0;
        }
        return bits;
    };
    EXPECT_EQ(bitOf("LFSH"), 1 << 0);
    EXPECT_EQ(bitOf("CAPS"), 1 << 1);
    EXPECT_EQ(bitOf("LCTL"), 1 << 2);
    EXPECT_EQ(bitOf("LALT"), 1 << 3);
    EXPECT_EQ(bitOf("NMLK"), 1 << 4);
    EXPECT_EQ(bitOf("LWIN"), 1 << 6);
    EXPECT_EQ(bitOf("TAB"), 0);

    // With super chosen, the switcher mask is super's own bit, 1 << 6 = 64, and the key that sets
    // it is reported as the left command key.
    const auto map = XkbKeymap::fromKeymap(keymap.get(), keys, SwitcherModifier::super);
    EXPECT_EQ(map.switcherMask(), 1 << 6);
    EXPECT_EQ(map.virtualKeyCode(*map.keycode("LWIN")), leftCmdKeyCode);
    EXPECT_EQ(map.virtualKeyCode(*map.keycode("TAB")), tabKeyCode);
    // 64 | 1 = 65 becomes command plus shift. Alt's bit alone (8) gives no flag while super is the
    // switcher.
    EXPECT_EQ(map.flags((1 << 6) | (1 << 0)), commandFlag | shiftFlag);
    EXPECT_EQ(map.flags(1 << 3), 0u);
    EXPECT_EQ(XkbKeymap::fromKeymap(keymap.get(), keys, SwitcherModifier::alt).switcherMask(), 1 << 3);
}

TEST(XkbKeymapTest, CapsLockMadeSuperIsTheSwitcherModifier) {
    auto keymap = compile("caps:super");
    ASSERT_TRUE(keymap);
    // "CAPS" names a key position, so the lookup still finds the key after the option gave it
    // super's role. The role comes from the bindings.
    const auto map = XkbKeymap::fromKeymap(keymap.get(), XkbKeymap::modifierKeysOf(keymap.get()), SwitcherModifier::super);
    const auto caps = map.keycode("CAPS");
    ASSERT_TRUE(caps);
    EXPECT_TRUE(map.isSwitcherKey(*caps));
    EXPECT_EQ(map.virtualKeyCode(*caps), leftCmdKeyCode);
}

}  // namespace
}  // namespace pavlune::platform::xkb
