// Cell part frames and badge metrics for the three icon sizes, and the raster arithmetic.
#include <gtest/gtest.h>

#include "ui/core/CellLayout.h"
#include "ui/core/RasterGeometry.h"

namespace pavlune {
namespace {

// Compares within 1e-9 because layout values such as 60.85 or 127.3 have no exact binary form. The
// label tells which part of the cell was wrong.
void expectRect(const PanelRect& actual, const PanelRect& expected, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-9) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-9) << what;
    EXPECT_NEAR(actual.width, expected.width, 1e-9) << what;
    EXPECT_NEAR(actual.height, expected.height, 1e-9) << what;
}

// Without a character count there is no notification badge at all. The icon is centred across the
// cell, (100 − 64) / 2 = 18, and the number band shares its vertical centre: 28 + 32 = 24 + 36 =
// 60.
TEST(CellLayoutTest, PartsOfTheDefaultCell) {
    const auto layout = CellLayout::compute(64, {100, 100}, std::nullopt);
    expectRect(layout.icon, {18, 28, 64, 64}, "icon");
    expectRect(layout.nameLabel, {4, 10, 92, 16}, "name");
    expectRect(layout.numberBadge, {18, 24, 64, 72}, "number");
    expectRect(layout.highlight, {2, 2, 96, 96}, "highlight");
    EXPECT_FALSE(layout.notificationBadge);
}

// One row of the badge table. The cell side is not stored, since the loop derives it as the icon
// size plus 36.
struct BadgeCase {
    double iconSize;
    int characters;
    double height;
    double font;
    PanelRect frame;
};

TEST(CellLayoutTest, BadgeIsACircleForShortTextAndAPillForLongerText) {
    const BadgeCase cases[] = {
        {64, 1, 20, 13, {67, 78, 20, 20}},
        {64, 2, 20, 13, {60.85, 78, 28.2, 20}},
        {64, 3, 20, 13, {54.025, 78, 37.3, 20}},
        {32, 1, 10, 7, {42.5, 53, 10, 10}},  // 10.24 → 10, 6.5 → 7 (halves away from zero)
        {128, 1, 41, 27, {115.25, 127.3, 41, 41}},
    };
    for (const auto& c : cases) {
        const double cell = c.iconSize + 36;
        const auto layout = CellLayout::compute(c.iconSize, {cell, cell}, c.characters);
        // Ends the test on a missing badge, because the next line dereferences it.
        ASSERT_TRUE(layout.notificationBadge);
        const auto& badge = *layout.notificationBadge;
        EXPECT_EQ(badge.frame.height, c.height) << c.iconSize;
        EXPECT_EQ(badge.fontSize, c.font) << c.iconSize;
        EXPECT_EQ(badge.cornerRadius, c.height / 2) << c.iconSize;
        expectRect(badge.frame, c.frame, "badge");
    }
}

// Parts may leave the cell, so whoever draws them must not clip to its bounds. The number band
// stays 72 high for a 32-point icon and ends at 8 + 72 = 80 in a cell of 68.
TEST(CellLayoutTest, SmallAndLargeCellsReachBeyondTheirBounds) {
    const auto small = CellLayout::compute(32, {68, 68}, std::nullopt);
    expectRect(small.numberBadge, {18, 8, 32, 72}, "number band taller than the icon");
    EXPECT_GT(small.numberBadge.maxY(), 68);
    const auto large = CellLayout::compute(128, {164, 164}, 1);
    EXPECT_NEAR(large.notificationBadge->frame.maxY(), 168.3, 1e-9);  // above the cell's top (164)
}

// The side is size times scale, rounded and then raised to at least 1: 0.7 × 2 = 1.4 gives 1,
// while 0.2 rounds to 0 and is lifted to 1.
TEST(CellLayoutTest, RasterSideRoundsAndNeverDropsBelowOnePixel) {
    EXPECT_EQ(RasterGeometry::side(64, 2), 128);
    EXPECT_EQ(RasterGeometry::side(64, 1), 64);
    EXPECT_EQ(RasterGeometry::side(32, 1.25), 40);
    EXPECT_EQ(RasterGeometry::side(0.75, 2), 2);  // 1.5 rounds up
    EXPECT_EQ(RasterGeometry::side(0.7, 2), 1);
    EXPECT_EQ(RasterGeometry::side(0.2, 1), 1);
    EXPECT_EQ(RasterGeometry::side(0, 2), 1);
}

// The longer side fills the square and the rest is split evenly: 256 × 128 in 128 is halved to 128
// × 64, leaving 32 above and below. A source without a size takes the whole square.
TEST(CellLayoutTest, RasterFitKeepsTheAspectRatioCentred) {
    const auto wide = RasterGeometry::fitted(128, 256, 128);
    expectRect(wide, {0, 32, 128, 64}, "wide");
    const auto tall = RasterGeometry::fitted(64, 16, 32);
    expectRect(tall, {16, 0, 32, 64}, "tall, scaled up");
    expectRect(RasterGeometry::fitted(64, 0, 0), {0, 0, 64, 64}, "no size");
}

}  // namespace
}  // namespace pavlune
