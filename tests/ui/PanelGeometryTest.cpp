// Panel sizes, grid frames, hit-testing, placement and shortcut numbers, on the pure geometry.
#include <gtest/gtest.h>

#include "ui/core/PanelGeometry.h"

namespace pavlune {
namespace {

struct SizeCase {
    int count;
    std::int64_t maxColumns;
    double iconSize;
    PanelSize expected;
};

TEST(PanelGeometryTest, PanelSizeFollowsColumnsRowsAndIconSize) {
    const SizeCase cases[] = {
        {1, 8, 64, {140, 140}},   {2, 8, 64, {248, 140}},  {3, 8, 64, {356, 140}},
        {8, 8, 64, {896, 140}},   {9, 8, 64, {896, 248}},  {17, 8, 64, {896, 356}},
        {20, 8, 64, {896, 356}},  {5, 4, 32, {336, 184}},  {13, 12, 128, {2096, 376}},
        // A hand-edited maxColumns below 1 counts as one column.
        {3, 0, 64, {140, 356}},   {2, -5, 64, {140, 248}},
    };
    for (const auto& c : cases) {
        const double cell = c.iconSize + PanelGeometry::cellPadding;
        EXPECT_EQ(PanelGeometry::panelSize(c.count, c.maxColumns, cell, cell), c.expected)
            << c.count << " apps, " << c.maxColumns << " columns, icon " << c.iconSize;
    }
}

TEST(PanelGeometryTest, CenteredFrameUsesTheVisibleFrameCentreWithoutRounding) {
    EXPECT_EQ(PanelGeometry::centeredFrame({896, 248}, {0, 25, 1440, 875}), (PanelRect{272, 338.5, 896, 248}));
    // Wider than the screen: still centred, reaching past both edges.
    EXPECT_EQ(PanelGeometry::centeredFrame({2096, 376}, {0, 0, 1440, 900}), (PanelRect{-328, 262, 2096, 376}));
    // A second screen to the left of the first.
    EXPECT_EQ(PanelGeometry::centeredFrame({140, 140}, {-1920, 0, 1920, 1080}), (PanelRect{-1030, 470, 140, 140}));
}

TEST(PanelGeometryTest, CellFramesFillRowsFromTheTopWithAPartialLastRowAtTheLeft) {
    const auto grid = PanelGeometry::grid(8, 9);
    EXPECT_EQ(grid.columns, 8);
    EXPECT_EQ(grid.rows, 2);
    EXPECT_EQ(PanelGeometry::cellFrame(0, grid, 100, 100), (PanelRect{20, 128, 100, 100}));
    EXPECT_EQ(PanelGeometry::cellFrame(7, grid, 100, 100), (PanelRect{776, 128, 100, 100}));
    EXPECT_EQ(PanelGeometry::cellFrame(8, grid, 100, 100), (PanelRect{20, 20, 100, 100}));
    const auto single = PanelGeometry::grid(8, 1);
    EXPECT_EQ(PanelGeometry::cellFrame(0, single, 100, 100), (PanelRect{20, 20, 100, 100}));
    EXPECT_EQ(PanelGeometry::grid(8, 0).rows, 0);
}

TEST(PanelGeometryTest, HitTestIncludesLeftAndBottomEdgesOnly) {
    const auto grid = PanelGeometry::grid(8, 3);
    std::vector<PanelRect> frames;
    for (int i = 0; i < 3; ++i) frames.push_back(PanelGeometry::cellFrame(i, grid, 100, 100));
    struct Hit {
        PanelPoint point;
        std::optional<int> index;
    };
    const Hit hits[] = {
        {{20, 20}, 0},            // bottom-left corner belongs to the cell
        {{119.99, 119.99}, 0},    //
        {{120, 20}, std::nullopt},  // right edge of cell 0, in front of the gap
        {{124, 50}, std::nullopt},  // inside the gap
        {{128, 20}, 1},           // left edge of cell 1
        {{50, 120}, std::nullopt},  // top edge
        {{19.99, 50}, std::nullopt},  // margin
        {{335.9, 119.9}, 2},
        {{336, 50}, std::nullopt},
    };
    for (const auto& h : hits) {
        EXPECT_EQ(PanelGeometry::indexOfCell(h.point, frames), h.index) << h.point.x << ", " << h.point.y;
    }
}

TEST(PanelGeometryTest, ShortcutNumbersRunOneToNineThenZeroThenNone) {
    const std::optional<int> expected[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, std::nullopt, std::nullopt};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(PanelGeometry::shortcutNumber(i, true), expected[i]) << i;
        EXPECT_EQ(PanelGeometry::shortcutNumber(i, false), std::nullopt) << i;
    }
}

}  // namespace
}  // namespace pavlune
