// The grid fitted to its monitor: fewer columns first, then smaller icons, and never off the work area.
#include <gtest/gtest.h>

#include "ui/core/PanelGeometry.h"

namespace pavlune {
namespace {

TEST(PanelFitTest, AGridWiderOrTallerThanTheMonitorTakesFewerColumnsThenSmallerIcons) {
    struct Case {
        const char* name;
        int count;
        std::int64_t maxColumns;
        double iconSize;
        PanelSize monitor;
        PanelGeometry::Fit expected;
    };
    const Case cases[] = {
        {"fits: as stored", 8, 8, 64, {1920, 1080}, {8, 64}},
        {"no monitor known: as stored", 40, 8, 64, {}, {8, 64}},
        // 100-point cells: (600 - 40 + 8) / 108 = 5 columns.
        {"too wide: fewer columns, rows grow", 8, 8, 64, {600, 1080}, {5, 64}},
        // 40 icons in 5 columns of 100-point cells is 8 rows, 896 points: too tall for 800; at 54 still 8 rows; at
        // 45 six columns of seven rows fit.
        {"then too tall: smaller icons", 40, 8, 64, {600, 800}, {6, 45}},
        {"a tiny monitor: the smallest icons, one column", 3, 8, 64, {60, 60}, {1, PanelGeometry::smallestFittedIcon}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto fit = PanelGeometry::fit(c.count, c.maxColumns, c.iconSize, c.monitor);
        EXPECT_EQ(fit, c.expected);
        if (c.monitor.width <= 0 || fit.iconSize <= PanelGeometry::smallestFittedIcon) continue;
        const double cell = fit.iconSize + PanelGeometry::cellPadding;
        const PanelSize size = PanelGeometry::panelSize(c.count, fit.maxColumns, cell, cell);
        EXPECT_LE(size.width, c.monitor.width) << "every column on the monitor";
        EXPECT_LE(size.height, c.monitor.height) << "every row on the monitor";
    }
}

}  // namespace
}  // namespace pavlune
