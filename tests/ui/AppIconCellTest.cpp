// Icon cell: what it shows for a record, badge metrics by perceived characters, drawing beyond its frame.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>

#include "UiFixture.h"
#include "ui/AppIconCell.h"

namespace pavlune {
namespace {

class AppIconCellTest : public test::UiFixture {
protected:
    // A cell at the grid's first position inside a 140-point square parent.
    AppIconCell& cell(double iconSize = 64) {
        Settings::shared().setIconSize(iconSize);
        const double side = iconSize + 36;
        parent.resize(static_cast<int>(side + 40), static_cast<int>(side + 40));
        cell_ = new AppIconCell({20, 20, side, side}, side + 40, &parent);
        return *cell_;
    }
    QWidget parent;
    AppIconCell* cell_ = nullptr;
};

TEST_F(AppIconCellTest, ShowsNameNumberAndBadgeFromTheRecord) {
    auto& c = cell();
    c.configure(app(1, "Mail", "3"), 4);
    EXPECT_EQ(c.name(), "Mail");
    EXPECT_TRUE(c.isNumberBadgeShown());
    EXPECT_EQ(c.numberText(), "4");
    EXPECT_TRUE(c.isNotificationBadgeShown());
    EXPECT_EQ(c.badgeText(), "3");
    ASSERT_TRUE(c.iconRaster());
    EXPECT_EQ(c.iconRaster()->width(), static_cast<int>(64 * c.devicePixelRatioF()));

    c.configure(app(2, "Notes", ""), 0);
    EXPECT_FALSE(c.isNotificationBadgeShown());
    EXPECT_FALSE(c.cellLayout().notificationBadge);
    EXPECT_EQ(c.numberText(), "0");

    c.configure(app(3, "Files"), std::nullopt);
    EXPECT_FALSE(c.isNotificationBadgeShown());
    EXPECT_FALSE(c.isNumberBadgeShown());
}

TEST_F(AppIconCellTest, BadgeWidthCountsUserPerceivedCharacters) {
    struct Case {
        const char* text;
        double width;
    };
    const Case cases[] = {
        {"3", 20},
        {"12", 28.2},
        {"999", 37.3},
        {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 20},  // thumbs up with a skin tone: one character, four UTF-16 units
        {"e\xCC\x81" "e\xCC\x81", 28.2},           // two decomposed accented letters
    };
    auto& c = cell();
    for (const auto& k : cases) {
        c.configure(app(1, "App", std::string(k.text)), std::nullopt);
        ASSERT_TRUE(c.cellLayout().notificationBadge) << k.text;
        EXPECT_NEAR(c.cellLayout().notificationBadge->frame.width, k.width, 1e-9) << k.text;
    }
}

TEST_F(AppIconCellTest, LongNamesAreElidedAtTheEnd) {
    auto& c = cell(32);
    c.configure(app(1, "An Application With A Very Long Name Indeed"), std::nullopt);
    EXPECT_TRUE(c.shownName().endsWith(QChar(0x2026))) << c.shownName().toStdString();
    c.configure(app(1, "Go"), std::nullopt);
    EXPECT_EQ(c.shownName(), "Go");
}

TEST_F(AppIconCellTest, BadgeAboveTheCellTopIsStillDrawn) {
    auto& c = cell(128);  // cell 164 × 164; badge top at 168.3, above the cell
    c.configure(app(1, "Big", "1"), std::nullopt);
    parent.resize(260, 260);
    c.setFrame({20, 20, 164, 164}, 260);
    const QImage image = parent.grab().toImage();
    const double ratio = image.devicePixelRatio();
    // The cell's top edge is at y = 260 − 184 = 76 in the parent; probe 2 points above it, inside the badge.
    const auto& badge = c.cellLayout().notificationBadge->frame;
    const QPoint probe(static_cast<int>((20 + badge.midX()) * ratio), static_cast<int>((76 - 2) * ratio));
    const QColor color = image.pixelColor(probe);
    EXPECT_GT(color.red(), 200);
    EXPECT_LT(color.green(), 120);
    EXPECT_LT(c.geometry().top(), 76);
}

TEST_F(AppIconCellTest, HighlightFollowsTheFlagOnlyWhenRefreshed) {
    auto& c = cell();
    c.configure(app(1), std::nullopt);
    c.setHighlighted(true);
    EXPECT_FALSE(c.isHighlightShown());
    c.updateHighlight();
    EXPECT_TRUE(c.isHighlightShown());
    c.setHighlighted(false);
    c.updateHighlight();
    EXPECT_FALSE(c.isHighlightShown());
}

TEST_F(AppIconCellTest, HoverReportsOnlyInsideTheFrame) {
    auto& c = cell(32);
    int hovers = 0;
    c.onHover = [&] { ++hovers; };
    c.configure(app(1, "A", "99999"), 1);  // widens the widget beyond the frame
    parent.show();
    // The frame spans x 20…88 and y 20…88 of the 108-point parent; the number band reaches 12 above it.
    const QPoint inside = c.mapFrom(&parent, QPoint(30, 40));
    const QPoint outside = c.mapFrom(&parent, QPoint(30, 15));  // above the frame, inside the number band
    ASSERT_TRUE(c.rect().contains(outside));
    QMouseEvent moveIn(QEvent::MouseMove, inside, c.mapToGlobal(inside), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QMouseEvent moveOut(QEvent::MouseMove, outside, c.mapToGlobal(outside), Qt::NoButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(&c, &moveOut);
    EXPECT_EQ(hovers, 0);
    QCoreApplication::sendEvent(&c, &moveIn);
    EXPECT_EQ(hovers, 1);
}

}  // namespace
}  // namespace pavlune
