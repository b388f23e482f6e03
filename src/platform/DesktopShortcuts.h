// The desktop's own keyboard shortcuts, as far as one of them can hold the switcher's hotkey.
#pragma once

#include <optional>
#include <string>

namespace pavlune::platform {

// A binding of the desktop (its window manager's settings) that holds a key combination.
struct DesktopShortcut {
    // The desktop as users know it: "GNOME", "Xfce", "KDE Plasma".
    std::string desktop;
    // The binding as the desktop's settings name it ("switch-applications", "switch_window_key", "Walk Through
    // Windows").
    std::string name;
    // Whether release() can change it from outside; otherwise the user changes it in the desktop's settings.
    bool canRelease = false;
};

class DesktopShortcuts {
public:
    virtual ~DesktopShortcuts() = default;
    // The desktop binding that holds `hotkey` ("Super+Tab"); nothing when the running desktop has none it knows
    // of. May block for a moment: call it off the main thread.
    virtual std::optional<DesktopShortcut> holderOf(const std::string& hotkey) = 0;
    // Takes `hotkey` out of that binding, leaving its other keys; true once the desktop's settings hold the
    // change. Only ever on the user's request. May block.
    virtual bool release(const DesktopShortcut& shortcut, const std::string& hotkey) = 0;
};

}  // namespace pavlune::platform
