// Grid arithmetic of the switcher panel.
#include "ui/core/PanelGeometry.h"

#include <algorithm>
#include <cmath>

#include "switcher/GridSelection.h"

namespace pavlune {

// Converts between a number of cells and the panel space they take. Both fit and grid get their
// column count from GridSelection::columns; panelSize and cellFrame then apply the same margins
// and gaps, so the frames fill the panel exactly. Nothing is stored between calls.
PanelGeometry::Grid PanelGeometry::grid(std::int64_t maxColumns, int count) {
    if (count <= 0) return {};
    const int columns = GridSelection::columns(maxColumns, count);
    const int rows = static_cast<int>(std::ceil(static_cast<double>(count) / columns));
    return {columns, rows};
}

PanelGeometry::Fit PanelGeometry::fit(int count, std::int64_t maxColumns, double iconSize, PanelSize maximum) {
    const Fit stored{maxColumns, iconSize};
    if (count <= 0 || maximum.width <= 0 || maximum.height <= 0) return stored;
    const int wanted = GridSelection::columns(maxColumns, count);
    // Each pass shrinks the icon to 85 percent, rounded down (64, 54, 45, 38), and stops at the
    // smallest size, which is returned even if the grid is still too tall. An icon that starts at
    // or below that size is never changed.
    for (double size = iconSize;; size = std::max(smallestFittedIcon, std::floor(size * 0.85))) {
        const double cell = size + cellPadding;
        // n cells have only n - 1 gaps, so one gap is added to the room before dividing by cell
        // plus gap. For width 1000 and icon 64: 968 / 108 gives 8 columns.
        const int room = static_cast<int>(std::floor((maximum.width - 2 * outerMargin + gap) / (cell + gap)));
        const int columns = std::max(1, std::min(wanted, room));
        const int rows = static_cast<int>(std::ceil(static_cast<double>(count) / columns));
        const bool fits = room >= 1 && rows * cell + 2 * outerMargin + (rows - 1) * gap <= maximum.height;
        if (fits || size <= smallestFittedIcon) {
            // An unchanged result returns the caller's own maxColumns, not the count limited by
            // the number of cells.
            return columns == wanted && size == iconSize ? stored : Fit{columns, size};
        }
    }
}

PanelSize PanelGeometry::panelSize(int count, std::int64_t maxColumns, double cellWidth, double cellHeight) {
    // An empty list is measured as one cell; zero columns would make the gap term negative.
    const Grid g = grid(maxColumns, count < 1 ? 1 : count);
    return {g.columns * cellWidth + 2 * outerMargin + (g.columns - 1) * gap,
            g.rows * cellHeight + 2 * outerMargin + (g.rows - 1) * gap};
}

PanelRect PanelGeometry::cellFrame(int index, const Grid& grid, double cellWidth, double cellHeight) {
    const int columns = grid.columns < 1 ? 1 : grid.columns;
    const int column = index % columns;
    const int row = index / columns;
    // y grows upwards, so the row is flipped: with 3 rows of height 100, row 0 starts at 236 and
    // row 2 at 20.
    return {outerMargin + column * (cellWidth + gap), outerMargin + (grid.rows - 1 - row) * (cellHeight + gap),
            cellWidth, cellHeight};
}

std::optional<int> PanelGeometry::indexOfCell(PanelPoint point, const std::vector<PanelRect>& frames) {
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (frames[i].contains(point)) return static_cast<int>(i);
    }
    return std::nullopt;
}

PanelRect PanelGeometry::centeredFrame(PanelSize size, const PanelRect& visibleFrame) {
    return {visibleFrame.midX() - size.width * 0.5, visibleFrame.midY() - size.height * 0.5, size.width,
            size.height};
}

std::optional<int> PanelGeometry::shortcutNumber(int index, bool showNumberShortcuts) {
    if (!showNumberShortcuts || index < 0 || index >= 10) return std::nullopt;
    return (index + 1) % 10;
}

}  // namespace pavlune
