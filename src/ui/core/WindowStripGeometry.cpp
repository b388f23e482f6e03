// Window strip arithmetic.
#include "ui/core/WindowStripGeometry.h"

#include <algorithm>
#include <cmath>

namespace pavlune {

PanelRect WindowStripGeometry::Layout::picture(const PanelRect& tile) const {
    return {tile.x + tileInset, tile.y + titleHeight, tile.width - 2 * tileInset,
            tile.height - titleHeight - tileInset};
}

WindowStripGeometry::Layout WindowStripGeometry::layout(const Input& in) {
    Layout out;
    const int count = std::max(in.tileCount, 1);
    const double margin = PanelGeometry::outerMargin;
    const double natural = count * tileWidth + (count - 1) * tileGap + 2 * padding;
    const double widest = std::max(in.gridPanel.width, in.maximum.width);
    out.panel.width = std::clamp(natural + 2 * margin, in.gridPanel.width, widest);
    out.gridOffsetX = (out.panel.width - in.gridPanel.width) * 0.5;
    const double room = out.panel.width - 2 * margin;

    // Full tiles when they fit, narrower ones down to the least width, then as many as fit around the chosen one.
    double width = tileWidth;
    int shown = count;
    if (natural > room) {
        width = (room - 2 * padding - (count - 1) * tileGap) / count;
        if (width < minTileWidth) {
            width = minTileWidth;
            shown = std::max(1, static_cast<int>(std::floor((room - 2 * padding + tileGap) / (width + tileGap))));
            shown = std::min(shown, count);
        }
    }
    const int selected = std::clamp(in.selectedTile, 0, count - 1);
    out.firstTile = std::clamp(selected - shown / 2, 0, count - shown);
    const double pictureHeight = std::round((width - 2 * tileInset) / pictureAspect);
    const double tileHeight = pictureHeight + titleHeight + tileInset;
    const double stripWidth = shown * width + (shown - 1) * tileGap + 2 * padding;
    const double stripHeight = tileHeight + 2 * padding;
    for (int i = 0; i < shown; ++i) out.tiles.push_back({padding + i * (width + tileGap), padding, width, tileHeight});

    const int columns = std::max(in.grid.columns, 1);
    const int row = std::clamp(in.selectedApp / columns, 0, std::max(in.grid.rows - 1, 0));
    const PanelRect cell = PanelGeometry::cellFrame(in.selectedApp, in.grid, in.cellSide, in.cellSide);
    const double cellMid = out.gridOffsetX + cell.midX();
    const double x = std::clamp(cellMid - stripWidth * 0.5, margin, std::max(margin, out.panel.width - margin - stripWidth));

    const double shift = stripHeight + PanelGeometry::gap;
    if (in.gridPanel.height + shift <= in.maximum.height || in.maximum.height <= 0) {
        // Room on the monitor: the rows from the cell's up move up, the strip takes the place they leave.
        out.panel.height = in.gridPanel.height + shift;
        out.shiftedRows = row;
        out.rowShift = shift;
        out.strip = {x, cell.y - PanelGeometry::gap - stripHeight + shift, stripWidth, stripHeight};
    } else {
        // No room: the strip covers the row below its cell, or above it from the bottom row.
        out.panel.height = in.gridPanel.height;
        double y = cell.y - PanelGeometry::gap - stripHeight;
        if (y < 0) y = std::min(cell.maxY() + PanelGeometry::gap, out.panel.height - stripHeight);
        out.strip = {x, std::max(0.0, y), stripWidth, stripHeight};
    }
    return out;
}

}  // namespace pavlune
