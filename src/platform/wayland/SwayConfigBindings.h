// The user's own key bindings in sway's configuration text, as far as one of them holds a key combination.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pavlune::platform::wayland {

class SwayConfigBindings {
public:
    // The binding of the default mode that a run-time `bindsym <combination>` would silently replace, as the
    // configuration writes it ("bindsym $mod+Tab focus next"); nothing when none holds it. `combination` is
    // sway's spelling: "Mod4+Tab", "Mod4+Shift+Tab". Variables ($mod) are expanded, binding blocks and the
    // other modes are read, `bindcode` of the Tab key counts; included files are not read (sway's IPC gives the
    // main file only).
    static std::optional<std::string> holderOf(const std::string& configText, const std::string& combination);
};

}  // namespace pavlune::platform::wayland
