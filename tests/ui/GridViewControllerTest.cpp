// Grid: cell reuse, frames in Qt coordinates, shortcut numbers, highlight, hover threshold, hit-testing, removal.
#include <gtest/gtest.h>

#include <set>

#include "UiFixture.h"
#include "ui/AppIconCell.h"
#include "ui/GridViewController.h"
#include "ui/SwitcherAppearance.h"
#include "ui/core/PanelGeometry.h"

namespace pavlune {
namespace {

// Gives each test a fresh grid whose pointer position is under the test's control, so hover
// results do not depend on the real mouse.
class GridViewControllerTest : public test::UiFixture {
protected:
    // Sizes the grid like the panel before filling it, because a cell's Qt position depends on the
    // height of the view. Calling it again on the same grid exercises cell reuse.
    void show(int count) {
        const PanelSize size = SwitcherAppearance::panelSize(count);
        grid.setGeometry(0, 0, static_cast<int>(size.width), static_cast<int>(size.height));
        grid.updateApps(apps(count));
    }
    // Walks through all cells instead of asking for the selected one, so a highlight left behind
    // on another cell shows up as an extra index.
    std::vector<int> highlighted() const {
        std::vector<int> on;
        for (std::size_t i = 0; i < grid.cells().size(); ++i)
            if (grid.cells()[i]->isHighlightShown()) on.push_back(static_cast<int>(i));
        return on;
    }
    QPointF pointer{500, 500};
    GridViewController grid;

    void SetUp() override {
        // Reads the member at the time of the call, so a test moves the pointer just by assigning
        // to it.
        grid.pointerLocation = [this] { return pointer; };
    }
};

TEST_F(GridViewControllerTest, CellsAreReusedOnlyMissingOnesCreatedAndSurplusRemoved) {
    show(5);
    // Copies the pointers, since the grid's own list changes with the next show.
    const std::vector<AppIconCell*> first = grid.cells();
    show(3);
    ASSERT_EQ(grid.cells().size(), 3u);
    EXPECT_TRUE(std::equal(grid.cells().begin(), grid.cells().end(), first.begin()));
    // Counts the widget children as well as the list: a surplus cell dropped from the list but
    // still parented to the grid would be found here.
    EXPECT_EQ(grid.findChildren<AppIconCell*>().size(), 3u);
    show(6);
    ASSERT_EQ(grid.cells().size(), 6u);
    // Only the first three can be compared with the old pointers, because the other two cells were
    // removed by the show of three.
    EXPECT_TRUE(std::equal(grid.cells().begin(), grid.cells().begin() + 3, first.begin()));
    EXPECT_EQ(grid.cells()[4]->name(), "App 104");
    // A reused cell's hover still selects its own index.
    pointer = {600, 600};
    // A reused cell must not keep a callback bound to an earlier position. Index 2 also differs
    // from the 1 that a show selects, so the hover has a visible effect.
    grid.cells()[2]->onHover();
    EXPECT_EQ(grid.selectedIndex(), 2);
}

// Frames count y upwards from the bottom, Qt geometry downwards from the top, so y turns into
// height − y − cell height. For the first row that is 248 − 128 − 100 = 20. Columns are 108 apart,
// a cell of 100 plus a gap of 8, which puts cell 7 at 20 + 7 × 108 = 776.
TEST_F(GridViewControllerTest, FramesFillRowsFromTheTopInQtCoordinates) {
    Settings::shared().setShowNumberShortcuts(false);
    show(9);  // 896 × 248
    EXPECT_EQ(grid.cells()[0]->frame(), (PanelRect{20, 128, 100, 100}));
    EXPECT_EQ(grid.cells()[8]->frame(), (PanelRect{20, 20, 100, 100}));
    EXPECT_EQ(grid.cells()[0]->geometry(), QRect(20, 20, 100, 100));
    EXPECT_EQ(grid.cells()[7]->geometry(), QRect(776, 20, 100, 100));
    EXPECT_EQ(grid.cells()[8]->geometry(), QRect(20, 128, 100, 100));
    // A taller view keeps the cells anchored to its bottom left.
    grid.resize(896, 300);
    // Qt holds back the resize event of a hidden widget until it is shown, so the cells can only
    // be expected at their new places after this call. Cell 8 then lies at 300 − 20 − 100 = 180.
    grid.show();
    EXPECT_EQ(grid.cells()[8]->geometry(), QRect(20, 180, 100, 100));
}

TEST_F(GridViewControllerTest, ShortcutNumbersOneToNineThenZeroThenNone) {
    show(12);
    const char* expected[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(grid.cells()[i]->numberText(), expected[i]) << i;
    EXPECT_FALSE(grid.cells()[10]->isNumberBadgeShown());
    EXPECT_FALSE(grid.cells()[11]->isNumberBadgeShown());
    Settings::shared().setShowNumberShortcuts(false);
    // Shows the same count again after the setting changed, so cells that already carried a number
    // must lose it.
    show(12);
    for (auto* cell : grid.cells()) EXPECT_FALSE(cell->isNumberBadgeShown());
}

// A show selects the second application, or the first if it is alone. The steps then go 1 → 0 → 8
// → 0, and refused moves and indexes outside the list leave the selection where it was.
TEST_F(GridViewControllerTest, ExactlyTheSelectedCellIsHighlighted) {
    show(1);
    EXPECT_EQ(grid.selectedIndex(), 0);
    grid.selectNext();
    EXPECT_EQ(grid.selectedIndex(), 0);
    show(9);
    EXPECT_EQ(grid.selectedIndex(), 1);
    EXPECT_EQ(highlighted(), std::vector<int>{1});
    grid.selectPrevious();
    grid.selectDown();  // 0 → 8 (8 columns)
    EXPECT_EQ(highlighted(), std::vector<int>{8});
    grid.selectRight();  // refused: last cell of a partial row
    grid.selectIndex(-1);
    grid.selectIndex(9);
    EXPECT_EQ(grid.selectedIndex(), 8);
    EXPECT_EQ(grid.selectedApp()->pid, 108);
    grid.selectUp();
    grid.selectLeft();  // refused: first column
    EXPECT_EQ(highlighted(), std::vector<int>{0});
}

TEST_F(GridViewControllerTest, ColumnsBelowOneCountAsOne) {
    // Stored before the show, because both the panel size and the cell frames depend on the column
    // count. With one column the three cells stack up, and the last one ends in the bottom row at
    // y 20.
    storeRaw("maxColumns", std::int64_t{0});
    show(3);
    EXPECT_EQ(grid.cells()[2]->frame(), (PanelRect{20, 20, 100, 100}));
    grid.selectDown();
    EXPECT_EQ(grid.selectedIndex(), 2);
    grid.selectRight();
    EXPECT_EQ(grid.selectedIndex(), 2);
}

// The threshold applies to each axis separately: (2, 2) is about 2.83 points away in a straight
// line and still does not count. Exactly 2 is not enough, 2.5 on one axis is.
TEST_F(GridViewControllerTest, HoverSelectsOnlyAfterThePointerMovedMoreThanTwoPoints) {
    show(3);
    grid.beginHoverTracking();
    // Each offset is measured from the anchor, not from the previous position. Going from (2, 2)
    // to (−2, 0) is a step of 4 points across, yet it stays within the threshold, so small
    // movements do not add up.
    for (QPointF jitter : {QPointF(2, 2), QPointF(-2, 0), QPointF(0, -2), QPointF(1.5, -2)}) {
        pointer = QPointF(500, 500) + jitter;
        grid.hoverSelect(0);
        EXPECT_EQ(grid.selectedIndex(), 1) << jitter.x() << ", " << jitter.y();
        EXPECT_TRUE(grid.hoverAnchor());
    }
    pointer = {500, 497.5};
    grid.hoverSelect(0);
    EXPECT_EQ(grid.selectedIndex(), 0);
    EXPECT_FALSE(grid.hoverAnchor());
    // From now on every hover selects, even back at the old spot.
    pointer = {500, 500};
    grid.hoverSelect(2);
    EXPECT_EQ(grid.selectedIndex(), 2);
    // A new show re-arms the threshold.
    grid.beginHoverTracking();
    grid.hoverSelect(0);
    EXPECT_EQ(grid.selectedIndex(), 2);
}

// A pointer position names the pixel whose top-left corner it is; cell 0 of a 248 × 140 grid covers the pixel
// columns 20 to 119 and the rows 20 to 119.
TEST_F(GridViewControllerTest, HitTestingOnEdgesAndGapsInQtCoordinates) {
    show(2);
    struct Hit {
        QPointF point;
        std::optional<int> index;
    };
    // The edge rows catch a flip that is off by one. Cell 0 spans 20 to 120 counted from the
    // bottom of the 140-point grid. Plain 140 − y turns row 20 into 120, the excluded upper edge,
    // and row 120 into 20, the included lower one, so both would be answered wrongly. Fractions
    // belong to the pixel they fall in: 119.5 is row 119.
    const Hit hits[] = {
        {{20, 119}, 0},              // bottom-left pixel of cell 0
        {{20, 120}, std::nullopt},   // the row below it
        {{50, 20}, 0},               // top row
        {{50, 19}, std::nullopt},    // the row above it
        {{50, 19.5}, std::nullopt},  // half a pixel above
        {{50, 119.5}, 0},
        {{119, 60}, 0},              // rightmost column
        {{120, 60}, std::nullopt},   // in front of the gap
        {{124, 60}, std::nullopt},   // the gap
        {{128, 119}, 1},
        {{10, 60}, std::nullopt},    // margin
    };
    for (const auto& h : hits) EXPECT_EQ(grid.indexOfCell(h.point), h.index) << h.point.x() << ", " << h.point.y();
}

// The selection stays at its index and the next application moves into it: removing 101 at index 1
// brings 102 there. Only when the last one goes does the index step back, from 4 to 3. An emptied
// grid keeps index 0 but has no selected application, and removing once more does nothing.
TEST_F(GridViewControllerTest, RemovalKeepsThePositionOrSelectsTheNewLast) {
    show(5);
    grid.selectIndex(4);
    auto remaining = grid.removeSelectedApp();
    EXPECT_EQ(remaining.size(), 4u);
    EXPECT_EQ(grid.selectedIndex(), 3);
    EXPECT_EQ(grid.cells().size(), 4u);
    EXPECT_EQ(highlighted(), std::vector<int>{3});

    grid.selectIndex(1);
    remaining = grid.removeSelectedApp();
    EXPECT_EQ(grid.selectedIndex(), 1);
    EXPECT_EQ(grid.selectedApp()->pid, 102);
    EXPECT_EQ(grid.cells()[1]->name(), "App 102");

    show(1);
    remaining = grid.removeSelectedApp();
    EXPECT_TRUE(remaining.empty());
    EXPECT_EQ(grid.selectedIndex(), 0);
    EXPECT_TRUE(grid.cells().empty());
    EXPECT_FALSE(grid.selectedApp());
    EXPECT_TRUE(grid.removeSelectedApp().empty());
}

// Here the selection follows the application, not the index: without 100, application 101 moves
// from index 1 to 0 and stays selected. If the selected application itself goes, its successor
// takes over the index.
TEST_F(GridViewControllerTest, RemovingAnApplicationByProcessKeepsTheSelectionOnItsApplication) {
    show(4);  // pids 100 to 103, 101 selected
    auto remaining = grid.removeApp(100);
    EXPECT_EQ(remaining.size(), 3u);
    EXPECT_EQ(grid.selectedApp()->pid, 101);
    EXPECT_EQ(highlighted(), std::vector<int>{0});
    EXPECT_EQ(grid.cells().size(), 3u);
    EXPECT_EQ(grid.cells()[0]->name(), "App 101");
    EXPECT_EQ(grid.removeApp(999).size(), 3u);  // not shown: nothing changes
    remaining = grid.removeApp(101);
    EXPECT_EQ(grid.selectedApp()->pid, 102);
    EXPECT_EQ(highlighted(), std::vector<int>{0});
}

}  // namespace
}  // namespace pavlune
