// Frames of the parts of one icon cell.
#include "ui/core/CellLayout.h"

#include <algorithm>
#include <cmath>

namespace pavlune {

// Places the parts of a cell, starting from the icon: the label and both badges take their
// positions from its frame, while the highlight follows the cell alone. Badge height and font size
// are rounded to whole numbers first.
double CellLayout::roundHalfAway(double value) { return std::round(value); }

CellLayout CellLayout::compute(double iconSize, PanelSize cell, std::optional<int> badgeCharacters) {
    const double s = iconSize;
    CellLayout layout;
    layout.icon = {(cell.width - s) * 0.5, cell.height - s - 8.0, s, s};
    layout.nameLabel = {4.0, layout.icon.y - 18.0, cell.width - 8.0, 16.0};
    layout.numberBadge = {layout.icon.x, layout.icon.midY() - 36.0, s, 72.0};
    layout.highlight = PanelRect{0, 0, cell.width, cell.height}.insetBy(2.0, 2.0);
    if (badgeCharacters) {
        const double h = roundHalfAway(s * 0.32);
        const double font = roundHalfAway(h * 0.65);
        // The width never drops below the height. At icon size 64, h is 20 and font 13: one
        // character needs 19.1 and gets 20, a circle; two get 28.2.
        const double width = std::max(h, *badgeCharacters * font * 0.7 + h * 0.5);
        layout.notificationBadge =
            Badge{{layout.icon.maxX() - 0.75 * width, layout.icon.maxY() - 0.7 * h, width, h}, font, h * 0.5};
    }
    return layout;
}

}  // namespace pavlune
