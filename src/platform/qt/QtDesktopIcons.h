// Draws the images the X11 workspace hands out (theme icons, image files, window pixels) as Qt icons.
#pragma once

#include <QIcon>
#include <optional>

#include "platform/Image.h"

namespace pavlune::platform::qt {

class QtDesktopIcons {
public:
    // The icon for a desktop image; nothing for an image of another kind or one that cannot be read.
    static std::optional<QIcon> icon(const platform::Image& image);
};

}  // namespace pavlune::platform::qt
