// A user's binding that a run-time bindsym would silently replace is found however the configuration spells it.
#include "platform/wayland/SwayConfigBindings.h"

#include <gtest/gtest.h>

namespace pavlune::platform::wayland {
namespace {

// Checks from a table which line of a sway configuration holds a given key combination. Each row
// passes a configuration text and a combination to holderOf and compares the answer with the
// expected line, or with nullopt where no binding would be replaced.
TEST(SwayConfigBindingsTest, FindsTheBindingHoldingTheCombination) {
    struct Case {
        const char* what;
        const char* config;
        const char* combination;
        // The line as the user wrote it: variables stay unexpanded, so the answer reads $mod+Tab
        // even though it matched Mod4+Tab. Inside a bindsym block the indentation goes and the
        // block's command is put in front.
        std::optional<std::string> holder;
    };
    // Variables must be matched by their whole name: putting Mod4 for $mod inside $mode+Tab would
    // give Mod4e+Tab, whereas $mode is Mod1. A continued line loses the backslash and the line
    // break but keeps the next line's indentation, hence five spaces before "focus". In the junk
    // row the surplus closing braces must not upset the nesting, and the binding in the unclosed
    // bar block does not count.
    const Case cases[] = {
        {"a variable for the modifier", "set $mod Mod4\nbindsym $mod+Tab focus next\n", "Mod4+Tab",
         "bindsym $mod+Tab focus next"},
        {"Super spelt out, key in another case", "bindsym Super+tab workspace back_and_forth", "Mod4+Tab",
         "bindsym Super+tab workspace back_and_forth"},
        {"flags before the combination", "bindsym --no-repeat --to-code Mod4+Tab focus next", "Mod4+Tab",
         "bindsym --no-repeat --to-code Mod4+Tab focus next"},
        {"the Shift variant is another combination", "bindsym Mod4+Shift+Tab focus prev", "Mod4+Tab", std::nullopt},
        {"the Shift variant, modifiers in any order", "bindsym Shift+Mod4+Tab focus prev", "Mod4+Shift+Tab",
         "bindsym Shift+Mod4+Tab focus prev"},
        {"Shift+Tab as its keysym", "bindsym Mod4+Shift+ISO_Left_Tab focus prev", "Mod4+Shift+Tab",
         "bindsym Mod4+Shift+ISO_Left_Tab focus prev"},
        {"by key code", "bindcode Mod4+23 focus next", "Mod4+Tab", "bindcode Mod4+23 focus next"},
        {"inside a binding block", "set $mod Mod4\nbindsym {\n    $mod+Return exec foot\n    $mod+Tab focus next\n}\n",
         "Mod4+Tab", "bindsym $mod+Tab focus next"},
        {"another mode's binding is not replaced",
         "mode \"resize\" {\n    bindsym Mod4+Tab mode default\n}\n", "Mod4+Tab", std::nullopt},
        {"after another mode's block", "mode \"resize\" {\n    bindsym Left resize shrink width\n}\nbindsym Mod4+Tab focus next",
         "Mod4+Tab", "bindsym Mod4+Tab focus next"},
        {"a comment", "# bindsym Mod4+Tab focus next\n", "Mod4+Tab", std::nullopt},
        {"a binding on release fires beside ours", "bindsym --release Mod4+Tab exec thing", "Mod4+Tab", std::nullopt},
        {"Alt is Mod1", "set $alt Mod1\nbindsym $alt+Tab focus next", "Mod1+Tab", "bindsym $alt+Tab focus next"},
        {"$mod is not the start of $mode", "set $mode Mod1\nset $mod Mod4\nbindsym $mode+Tab focus next", "Mod4+Tab",
         std::nullopt},
        {"a continued line", "bindsym Mod4+Tab \\\n    focus next", "Mod4+Tab", "bindsym Mod4+Tab     focus next"},
        {"another key", "bindsym Mod4+Return exec foot", "Mod4+Tab", std::nullopt},
        {"unbalanced braces and junk", "}\n}\nbar {\nbindsym Mod4+Tab x\n", "Mod4+Tab", std::nullopt},
        {"nothing", "", "Mod4+Tab", std::nullopt},
        {"a line of form feeds before the binding", "\f\v\nbindsym Mod4+Tab focus next", "Mod4+Tab",
         "bindsym Mod4+Tab focus next"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SwayConfigBindings::holderOf(c.config, c.combination), c.holder) << c.what;
    }
}

}  // namespace
}  // namespace pavlune::platform::wayland
