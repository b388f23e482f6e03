// Grid selection: movement at the edges of full and partial rows, initial selection, removal and bad indices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>

#include "switcher/GridSelection.h"

namespace pavlune {
namespace {

enum class Move { next, previous, up, down, left, right };

const char* name(Move move) {
    switch (move) {
        case Move::next: return "next";
        case Move::previous: return "previous";
        case Move::up: return "up";
        case Move::down: return "down";
        case Move::left: return "left";
        case Move::right: return "right";
    }
    return "?";
}

struct MoveCase {
    int count;
    int from;
    Move move;
    int expected;  // equal to `from` when the move is refused
};

bool apply(GridSelection& selection, Move move, int columns) {
    switch (move) {
        case Move::next: return selection.selectNext();
        case Move::previous: return selection.selectPrevious();
        case Move::up: return selection.selectUp(columns);
        case Move::down: return selection.selectDown(columns);
        case Move::left: return selection.selectLeft(columns);
        case Move::right: return selection.selectRight(columns);
    }
    return false;
}

// All with eight icons per row.
const MoveCase moveCases[] = {
    // Nine icons: a full top row and one icon alone at the left of the bottom row.
    {9, 0, Move::down, 8},
    {9, 1, Move::down, 1},
    {9, 7, Move::down, 7},
    {9, 8, Move::up, 0},
    {9, 8, Move::right, 8},
    {9, 8, Move::left, 8},
    {9, 8, Move::next, 0},
    {9, 0, Move::previous, 8},
    {9, 0, Move::up, 0},
    {9, 8, Move::down, 8},
    {9, 7, Move::right, 7},  // last column: no wrap into the next row
    {9, 0, Move::left, 0},
    {9, 3, Move::left, 2},
    {9, 3, Move::right, 4},
    {9, 4, Move::previous, 3},
    // Three icons in three columns.
    {3, 2, Move::right, 2},
    {3, 0, Move::down, 0},
    {3, 2, Move::next, 0},
    {3, 1, Move::up, 1},
    // Two full rows of eight, then a partial third row of two.
    {18, 9, Move::down, 17},
    {18, 10, Move::down, 10},
    {18, 17, Move::right, 17},
    {18, 16, Move::right, 17},
    {18, 16, Move::left, 16},
    {18, 17, Move::up, 9},
    // One icon: everything stays on it.
    {1, 0, Move::next, 0},
    {1, 0, Move::previous, 0},
    {1, 0, Move::down, 0},
    {1, 0, Move::right, 0},
};

void PrintTo(const MoveCase& c, std::ostream* os) {
    *os << c.count << " apps, " << name(c.move) << " from " << c.from;
}

class GridSelectionMoveTest : public ::testing::TestWithParam<MoveCase> {};

TEST_P(GridSelectionMoveTest, MovesOrRefuses) {
    const auto& c = GetParam();
    GridSelection selection;
    selection.reset(c.count);
    ASSERT_TRUE(selection.selectIndex(c.from));
    const bool moved = apply(selection, c.move, GridSelection::columns(8, c.count));
    EXPECT_EQ(selection.selectedIndex(), c.expected);
    EXPECT_EQ(moved, c.expected != c.from) << "the result says whether the selection moved";
    EXPECT_EQ(selection.count(), c.count);
}

INSTANTIATE_TEST_SUITE_P(EightColumns, GridSelectionMoveTest, ::testing::ValuesIn(moveCases),
                         [](const auto& info) {
                             const auto& c = info.param;
                             return std::to_string(c.count) + "apps_" + name(c.move) + "_from" +
                                    std::to_string(c.from);
                         });

TEST(GridSelectionTest, EveryMoveOnAnEmptyListIsRefused) {
    GridSelection selection;
    selection.reset(0);
    for (Move move : {Move::next, Move::previous, Move::up, Move::down, Move::left, Move::right}) {
        EXPECT_FALSE(apply(selection, move, GridSelection::columns(8, 0))) << name(move);
        EXPECT_EQ(selection.selectedIndex(), 0) << name(move);
    }
    EXPECT_FALSE(selection.removeSelected());
    EXPECT_EQ(selection.count(), 0);
}

TEST(GridSelectionTest, InitialSelectionIsTheSecondIconWhenThereAreTwoOrMore) {
    struct Case { int count; int expected; };
    for (auto c : {Case{0, 0}, Case{1, 0}, Case{2, 1}, Case{9, 1}, Case{-3, 0}}) {
        GridSelection selection;
        selection.selectIndex(0);
        selection.reset(c.count);
        EXPECT_EQ(selection.selectedIndex(), c.expected) << c.count << " apps";
        EXPECT_EQ(selection.count(), std::max(c.count, 0));
    }
    // A new list replaces the old selection.
    GridSelection selection;
    selection.reset(9);
    selection.selectIndex(8);
    selection.reset(3);
    EXPECT_EQ(selection.selectedIndex(), 1);
}

TEST(GridSelectionTest, ColumnsAreCappedByTheCountAndAHandEditedWidthBelowOneCountsAsOne) {
    struct Case { std::int64_t maxColumns; int count; int expected; };
    for (auto c : {Case{8, 9, 8}, Case{8, 3, 3}, Case{12, 12, 12}, Case{4, 0, 0}, Case{0, 5, 1}, Case{-7, 5, 1},
                   Case{INT64_MAX, 5, 5}}) {
        EXPECT_EQ(GridSelection::columns(c.maxColumns, c.count), c.expected)
            << "maxColumns " << c.maxColumns << ", " << c.count << " apps";
    }
    // With one column every move up or down is a step of one.
    GridSelection selection;
    selection.reset(5);
    EXPECT_TRUE(selection.selectDown(GridSelection::columns(0, 5)));
    EXPECT_EQ(selection.selectedIndex(), 2);
    EXPECT_FALSE(selection.selectRight(GridSelection::columns(0, 5)));
}

TEST(GridSelectionTest, SelectIndexIgnoresOutOfRangeAndAcceptsTheCurrentIndex) {
    GridSelection selection;
    selection.reset(5);
    ASSERT_TRUE(selection.selectIndex(3));
    for (int bad : {-1, 5, 6, INT32_MIN, INT32_MAX}) {
        EXPECT_FALSE(selection.selectIndex(bad)) << bad;
        EXPECT_EQ(selection.selectedIndex(), 3) << bad;
    }
    EXPECT_TRUE(selection.selectIndex(3)) << "selecting the current index still refreshes the highlight";
    EXPECT_TRUE(selection.selectIndex(0));
    EXPECT_TRUE(selection.selectIndex(4));
}

TEST(GridSelectionTest, RemovalKeepsThePositionOrSelectsTheNewLast) {
    struct Case { int count; int selected; int expectedCount; int expectedSelected; };
    const Case cases[] = {
        {5, 4, 4, 3},  // the last of five: the new last
        {5, 1, 4, 1},  // the position now shows the next application
        {5, 0, 4, 0},
        {1, 0, 0, 0},  // the only one: empty list, index 0
        {2, 1, 1, 0},
    };
    for (const auto& c : cases) {
        GridSelection selection;
        selection.reset(c.count);
        ASSERT_TRUE(selection.selectIndex(c.selected));
        EXPECT_TRUE(selection.removeSelected());
        EXPECT_EQ(selection.count(), c.expectedCount) << c.count << "/" << c.selected;
        EXPECT_EQ(selection.selectedIndex(), c.expectedSelected) << c.count << "/" << c.selected;
    }
    // Removing down to nothing, then once more: refused.
    GridSelection selection;
    selection.reset(3);
    while (selection.count() > 0) EXPECT_TRUE(selection.removeSelected());
    EXPECT_EQ(selection.selectedIndex(), 0);
    EXPECT_FALSE(selection.removeSelected());
    EXPECT_EQ(selection.count(), 0);
}

// An entry other than the selected one goes: the selection stays on the same entry.
TEST(GridSelectionTest, RemovingAnotherEntryKeepsTheSelectedOne) {
    struct Case { int count; int selected; int removed; bool accepted; int expectedCount; int expectedSelected; };
    const Case cases[] = {
        {5, 3, 1, true, 4, 2},   // before it: it moves up
        {5, 1, 3, true, 4, 1},   // after it: unchanged
        {5, 4, 4, true, 4, 3},   // the selected one: as removing the selection
        {3, 1, 3, false, 3, 1},  // out of range: ignored
        {3, 1, -1, false, 3, 1},
    };
    for (const auto& c : cases) {
        GridSelection selection;
        selection.reset(c.count);
        ASSERT_TRUE(selection.selectIndex(c.selected));
        EXPECT_EQ(selection.remove(c.removed), c.accepted) << c.count << "/" << c.selected << "/" << c.removed;
        EXPECT_EQ(selection.count(), c.expectedCount) << c.count << "/" << c.selected << "/" << c.removed;
        EXPECT_EQ(selection.selectedIndex(), c.expectedSelected) << c.count << "/" << c.selected << "/" << c.removed;
    }
}

}  // namespace
}  // namespace pavlune
