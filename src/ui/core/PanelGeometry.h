// Grid arithmetic of the switcher panel: sizes, cell frames, hit-testing and placement, free of any toolkit.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "ui/core/PanelRect.h"

namespace pavlune {

class PanelGeometry {
public:
    static constexpr double outerMargin = 20.0;
    static constexpr double gap = 8.0;
    static constexpr double cellPadding = 36.0;  // a cell is iconSize + this, square

    struct Grid {
        int columns = 0;
        int rows = 0;
    };

    // How many columns at most and how large the icons, so the panel fits its monitor's work area.
    struct Fit {
        std::int64_t maxColumns = 0;
        double iconSize = 0.0;
        bool operator==(const Fit&) const = default;
    };
    // The icons never shrink below this to make a grid fit.
    static constexpr double smallestFittedIcon = 16.0;

    // The stored columns and icon size when the grid fits `maximum` (or `maximum` is empty); else fewer columns
    // (rows grow), and when rows then run past the bottom, smaller icons, step by step, until it fits.
    static Fit fit(int count, std::int64_t maxColumns, double iconSize, PanelSize maximum);
    // Columns and rows for `count` cells; a maxColumns below 1 counts as 1, an empty list has no rows.
    static Grid grid(std::int64_t maxColumns, int count);
    // Content size of the panel for `count` applications (at least one).
    static PanelSize panelSize(int count, std::int64_t maxColumns, double cellWidth, double cellHeight);
    // Frame of cell `index` in the grid view, row 0 at the top.
    static PanelRect cellFrame(int index, const Grid& grid, double cellWidth, double cellHeight);
    // First frame holding the point, by the half-open rule; nothing in margins and gaps.
    static std::optional<int> indexOfCell(PanelPoint point, const std::vector<PanelRect>& frames);
    // The rectangle of `size` whose centre is the visible frame's centre (no rounding).
    static PanelRect centeredFrame(PanelSize size, const PanelRect& visibleFrame);
    // The digit shown on cell `index`: 1…9 then 0 for the tenth, none after that or when switched off.
    static std::optional<int> shortcutNumber(int index, bool showNumberShortcuts);
};

}  // namespace pavlune
