// Where the window strip goes: under its cell with the rows below moved down, narrowed or scrolled to the monitor.
#include <gtest/gtest.h>

#include "ui/core/WindowStripGeometry.h"

namespace pavlune {
namespace {

using Geometry = WindowStripGeometry;

Geometry::Input input(int apps, int selectedApp, int tiles, int selectedTile, PanelSize maximum, double cell = 100) {
    Geometry::Input in;
    in.grid = PanelGeometry::grid(8, apps);
    in.cellSide = cell;
    in.gridPanel = PanelGeometry::panelSize(apps, 8, cell, cell);
    in.selectedApp = selectedApp;
    in.tileCount = tiles;
    in.selectedTile = selectedTile;
    in.maximum = maximum;
    return in;
}

TEST(WindowStripGeometryTest, TheStripTakesARowUnderItsCellAndTheRowsBelowMoveDown) {
    // Eleven applications in two rows; the strip of the second row's first cell.
    const auto layout = Geometry::layout(input(11, 8, 3, 0, {1920, 1080}));
    const PanelSize grid = PanelGeometry::panelSize(11, 8, 100, 100);
    EXPECT_EQ(layout.panel.width, grid.width) << "three full tiles fit the grid's width";
    EXPECT_EQ(layout.panel.height, grid.height + layout.strip.height + PanelGeometry::gap);
    EXPECT_EQ(layout.shiftedRows, 1);
    EXPECT_EQ(layout.rowShift, layout.strip.height + PanelGeometry::gap);
    // Origin at the bottom left: the strip sits in the bottom margin's place, under the moved second row.
    EXPECT_EQ(layout.strip.y, PanelGeometry::outerMargin);
    const PanelRect cell = PanelGeometry::cellFrame(8, PanelGeometry::grid(8, 11), 100, 100);
    EXPECT_EQ(layout.strip.maxY() + PanelGeometry::gap, cell.y + layout.rowShift);
    EXPECT_EQ(layout.strip.x, PanelGeometry::outerMargin) << "pushed inside from under the first column";
    EXPECT_EQ(layout.tiles.size(), 3u);
    EXPECT_EQ(layout.tiles[0].width, Geometry::tileWidth);
}

TEST(WindowStripGeometryTest, TilesNarrowThenScrollSoTheStripStaysOnTheMonitor) {
    struct Case {
        const char* name;
        Geometry::Input in;
        double panelWidth;
        int shown;
        int first;
    };
    const Case cases[] = {
        {"wider than the grid: the panel widens", input(2, 1, 4, 0, {1920, 1080}), 4 * 200 + 3 * 8 + 16 + 40, 4, 0},
        {"narrow monitor: narrower tiles", input(2, 1, 4, 3, {600, 1080}), 600, 4, 0},
        {"too many: scrolled to the chosen one", input(2, 1, 12, 11, {800, 1080}), 800, 5, 7},
        {"too many, the first chosen", input(2, 1, 12, 0, {800, 1080}), 800, 5, 0},
        {"a monitor narrower than the grid keeps the grid's width", input(8, 7, 9, 4, {400, 1080}),
         PanelGeometry::panelSize(8, 8, 100, 100).width, 6, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto layout = Geometry::layout(c.in);
        EXPECT_EQ(layout.panel.width, c.panelWidth);
        EXPECT_EQ(static_cast<int>(layout.tiles.size()), c.shown);
        EXPECT_EQ(layout.firstTile, c.first);
        EXPECT_GE(c.in.selectedTile, layout.firstTile);
        EXPECT_LT(c.in.selectedTile, layout.firstTile + c.shown) << "the chosen tile is always shown";
        EXPECT_GE(layout.tiles.front().width, Geometry::minTileWidth);
        EXPECT_GE(layout.strip.x, PanelGeometry::outerMargin);
        EXPECT_LE(layout.strip.maxX(), layout.panel.width - PanelGeometry::outerMargin + 1e-9);
        EXPECT_LE(layout.tiles.back().maxX(), layout.strip.width - Geometry::padding + 1e-9);
    }
}

TEST(WindowStripGeometryTest, WithoutRoomOnTheMonitorTheStripCoversTheGridInstead) {
    // Three rows of large cells that nearly fill the monitor's height: a strip covers the row below its cell, or
    // from the bottom row the row above.
    const PanelSize grid = PanelGeometry::panelSize(17, 8, 200, 200);
    for (int app : {2, 16}) {
        const auto layout = Geometry::layout(input(17, app, 2, 0, {1920, grid.height + 40}, 200));
        EXPECT_EQ(layout.panel.height, grid.height);
        EXPECT_FALSE(layout.shiftedRows);
        const PanelRect cell = PanelGeometry::cellFrame(app, PanelGeometry::grid(8, 17), 200, 200);
        EXPECT_GE(layout.strip.y, 0.0);
        EXPECT_LE(layout.strip.maxY(), layout.panel.height);
        if (app == 2) EXPECT_LE(layout.strip.maxY(), cell.y) << "under its cell";
        else EXPECT_GE(layout.strip.y, cell.maxY()) << "above its cell from the bottom row";
    }
}

}  // namespace
}  // namespace pavlune
