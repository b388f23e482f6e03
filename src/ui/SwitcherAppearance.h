// Panel size from the settings and the selection highlight colours from the desktop's accent.
#pragma once

#include <QColor>

#include "ui/core/PanelRect.h"

namespace pavlune {

class SwitcherAppearance {
public:
    SwitcherAppearance() = delete;

    // Content size for `count` applications, from maxColumns and iconSize as stored now.
    static PanelSize panelSize(int count);
    // The stored icon size, kept within 1…1024 points so a hand-edited value cannot overflow a window size.
    static double iconSize();
    // A cell's side: iconSize + 36.
    static double cellSide() { return iconSize() + 36.0; }
    // The accent (the palette's highlight) at alpha 0.3, and opaque; fixed at first use.
    static const QColor& highlightColor();
    static const QColor& highlightBorderColor();
};

}  // namespace pavlune
