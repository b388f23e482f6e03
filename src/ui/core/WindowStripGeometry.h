// Where the strip of an application's windows goes in the panel: under its cell, the rows below moved down to make
// room (or over them when the monitor has none), its tiles shrunk or scrolled to fit the monitor's width.
#pragma once

#include <optional>
#include <vector>

#include "ui/core/PanelGeometry.h"
#include "ui/core/PanelRect.h"

namespace pavlune {

class WindowStripGeometry {
public:
    static constexpr double tileWidth = 200.0;
    static constexpr double minTileWidth = 120.0;
    static constexpr double tileGap = 8.0;
    static constexpr double padding = 8.0;
    // A tile is its picture (in proportion 180:116 at full width) over one line of title.
    static constexpr double tileInset = 10.0;
    static constexpr double titleHeight = 24.0;
    static constexpr double pictureAspect = 180.0 / 116.0;

    struct Input {
        PanelGeometry::Grid grid;
        double cellSide = 0.0;
        // The grid's panel without the strip.
        PanelSize gridPanel;
        int selectedApp = 0;
        int tileCount = 0;
        int selectedTile = 0;
        // The monitor's work area: the panel never grows beyond it.
        PanelSize maximum;
    };

    struct Layout {
        PanelSize panel;
        // How far the grid moves right (a strip wider than the grid widens the panel).
        double gridOffsetX = 0.0;
        // The rows up to this one move up by `rowShift` (they are above the strip); nothing when the strip lies
        // over the grid instead.
        std::optional<int> shiftedRows;
        double rowShift = 0.0;
        PanelRect strip;
        // The tiles shown, in the strip's coordinates, for tiles firstTile, firstTile + 1, …
        int firstTile = 0;
        std::vector<PanelRect> tiles;
        PanelRect picture(const PanelRect& tile) const;
    };

    static Layout layout(const Input& input);
};

}  // namespace pavlune
