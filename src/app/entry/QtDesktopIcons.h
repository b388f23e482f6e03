// Teaches the panel's views to draw the icons the X11 workspace hands out.
#pragma once

namespace pavlune {

class QtDesktopIcons {
public:
    // Installs the conversion from desktop images (theme icons, files, window pixels) to Qt icons.
    static void install();
};

}  // namespace pavlune
