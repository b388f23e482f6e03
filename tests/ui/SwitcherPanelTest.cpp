// Switcher panel: showing, placement, pointer and clicks, removal, background, fades and the latency activity.
#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImageWriter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include "UiFixture.h"
#include "ui/AppIconCell.h"
#include "ui/GridViewController.h"
#include "ui/ImageBlur.h"
#include "platform/x11/X11PanelDesktop.h"
#include "ui/SwitcherAppearance.h"
#include "ui/SwitcherPanel.h"
#include "ui/core/CellLayout.h"

namespace pavlune {
namespace {

using platform::x11::X11PanelDesktop;

// Processes events until `done` holds or a generous limit passes; the result says which.
template <typename Predicate>
bool waitUntil(Predicate done, int limitMs = 2000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs) return false;
        QTest::qWait(5);
    }
    return true;
}

class SwitcherPanelTest : public test::UiFixture {
protected:
    PanelDesktop fakeDesktop() {
        PanelDesktop d;
        d.visibleFrame = [this](platform::PanelMonitor monitor) {
            askedMonitor = monitor;
            return visibleFrame;
        };
        d.isCompositing = [this] { return compositing; };
        d.capture = [this](const QRect& area) {
            if (screen) return screen(area);
            QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(QColor(90, 120, 160));
            return image;
        };
        d.setBlurBehind = [](QWidget&, const std::vector<QRect>&) {};
        return d;
    }
    SwitcherPanel& panel() {
        if (!panel_) {
            panel_ = std::make_unique<SwitcherPanel>(fakeDesktop());
            panel_->gridViewController().pointerLocation = [this] { return pointer; };
        }
        return *panel_;
    }
    // The centre of a cell, in the panel's window coordinates.
    QPoint cellCentre(int index) {
        auto* cell = panel().gridViewController().cells()[static_cast<std::size_t>(index)];
        const QRectF frame(cell->frame().x, panel().height() - cell->frame().maxY(), cell->frame().width,
                           cell->frame().height);
        return frame.center().toPoint();
    }
    static long timerSlack() { return ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0); }

    // What a screen grab returns; a flat colour when unset.
    std::function<QImage(const QRect&)> screen;
    std::optional<QRect> visibleFrame = QRect(0, 25, 1440, 875);
    std::optional<platform::PanelMonitor> askedMonitor;
    bool compositing = false;
    QPointF pointer{10, 10};
    std::unique_ptr<SwitcherPanel> panel_;
};

TEST_F(SwitcherPanelTest, SizeSelectionAndCentredFrameFollowTheListAndTheWorkArea) {
    panel().showWithApps(apps(1));
    EXPECT_TRUE(panel().isVisible());
    EXPECT_EQ(panel().size(), QSize(140, 140));
    EXPECT_EQ(panel().selectedIndex(), 0);
    EXPECT_EQ(panel().geometry().center(), QRect(0, 25, 1440, 875).center());

    panel().showWithApps(apps(3));
    EXPECT_EQ(panel().size(), QSize(356, 140));
    EXPECT_EQ(panel().selectedIndex(), 1);

    panel().showWithApps(apps(9));
    EXPECT_EQ(panel().centeredFrame(QSizeF(896, 248)), QRectF(272, 338.5, 896, 248));
    EXPECT_EQ(panel().geometry(), QRect(272, 339, 896, 248));
    EXPECT_EQ(panel().gridViewController().geometry(), QRect(0, 0, 896, 248));
}

// The monitor setting is read at every show; forty applications on a narrow monitor keep every cell on it.
TEST_F(SwitcherPanelTest, ThePanelGoesToTheChosenMonitorAndNeverRunsOffIt) {
    for (auto monitor : {platform::PanelMonitor::pointer, platform::PanelMonitor::primary,
                         platform::PanelMonitor::focusedWindow}) {
        Settings::shared().setPanelMonitor(monitor);
        panel().showWithApps(apps(3));
        EXPECT_EQ(askedMonitor, monitor);
    }
    visibleFrame = QRect(1440, 0, 500, 700);
    panel().showWithApps(apps(40));
    EXPECT_TRUE(QRect(*visibleFrame).contains(panel().geometry())) << "off the work area";
    for (const auto* cell : panel().gridViewController().cells()) {
        const QRect onScreen(panel().gridViewController().mapTo(&panel(), cell->geometry().topLeft()) + panel().pos(),
                             cell->size());
        EXPECT_TRUE(QRect(*visibleFrame).contains(onScreen));
    }
}

TEST_F(SwitcherPanelTest, HandEditedSizesAreKeptWithinBounds) {
    storeRaw("iconSize", 1e12);  // would overflow a window size
    panel().showWithApps(apps(2));
    // Held to 1024 points, then fitted to the 1440 × 875 work area: icons of 1024, 870 and 739 points need a row
    // each, too tall; at 628 both fit in one row.
    EXPECT_EQ(panel().size(), QSize(2 * 664 + 40 + 8, 664 + 40));
    storeRaw("iconSize", -50.0);
    storeRaw("maxColumns", std::int64_t{-3});
    panel().showWithApps(apps(2));
    EXPECT_EQ(panel().size(), QSize(37 + 40, 2 * 37 + 40 + 8));
}

TEST_F(SwitcherPanelTest, RealScreensCentreOnTheWorkArea) {
    SwitcherPanel real(PanelDesktop::of<X11PanelDesktop>());  // the offscreen platform's own screen
    real.showWithApps(apps(2));
    ASSERT_TRUE(real.isVisible());
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE((real.geometry().center() - work.center()).manhattanLength(), 1);
    real.dismiss();
}

TEST_F(SwitcherPanelTest, EmptyListOrNoScreenShowsNothingAndTakesNoActivity) {
    const long before = timerSlack();
    panel().showWithApps({});
    EXPECT_FALSE(panel().isVisible());
    EXPECT_FALSE(panel().holdsLatencyActivity());
    visibleFrame.reset();
    panel().showWithApps(apps(3));
    EXPECT_FALSE(panel().isVisible());
    EXPECT_FALSE(panel().holdsLatencyActivity());
    EXPECT_FALSE(panel().isMonitoringMouse());
    EXPECT_EQ(timerSlack(), before);
}

TEST_F(SwitcherPanelTest, TimerSlackIsLoweredWhileVisibleAndRestoredOnce) {
    const long before = timerSlack();
    ASSERT_NE(before, 1);
    panel().showWithApps(apps(2));
    EXPECT_EQ(timerSlack(), 1);
    panel().showWithApps(apps(3));  // not begun twice: the original value is kept
    EXPECT_TRUE(panel().isMonitoringMouse());
    panel().dismiss();
    EXPECT_EQ(timerSlack(), before);
    EXPECT_FALSE(panel().isMonitoringMouse());
    EXPECT_TRUE(waitUntil([&] { return !panel().isVisible(); }));
}

TEST_F(SwitcherPanelTest, ClickOnAGapDoesNothingAndOnACellSelectsAndActivatesOnce) {
    int activations = 0;
    panel().onClickActivate = [&] { ++activations; };
    panel().showWithApps(apps(3));
    QWindow* window = panel().windowHandle();
    ASSERT_TRUE(window);
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(124, 70));  // gap between cells 0 and 1
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(5, 5));     // margin
    EXPECT_EQ(activations, 0);
    EXPECT_EQ(panel().selectedIndex(), 1);
    EXPECT_TRUE(panel().isVisible());
    QTest::mouseClick(window, Qt::LeftButton, {}, cellCentre(2));
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(panel().selectedIndex(), 2);
    QTest::mouseClick(window, Qt::RightButton, {}, cellCentre(0));
    EXPECT_EQ(activations, 1);
}

// Clicks land on exactly the pixels the cell paints: its edges are found in the rendered panel (the highlight,
// inset into the cell by the layout's margin), not taken from the layout arithmetic the hit-test itself uses.
TEST_F(SwitcherPanelTest, ClicksHitExactlyThePaintedCell) {
    Settings::shared().setShowNumberShortcuts(false);
    panel().showWithApps(apps(9));  // two rows: cells 0 to 7 on top, 8 below 0
    QWindow* window = panel().windowHandle();
    ASSERT_TRUE(window);
    const QColor border = SwitcherAppearance::highlightBorderColor();
    auto isBorder = [&](QColor c) {
        return std::abs(c.red() - border.red()) < 8 && std::abs(c.green() - border.green()) < 8 &&
               std::abs(c.blue() - border.blue()) < 8;
    };
    for (int index : {0, 7, 8}) {
        SCOPED_TRACE(index);
        panel().selectIndex(index);
        const QImage painted = panel().grab().toImage();
        ASSERT_EQ(painted.devicePixelRatio(), 1.0);
        const QPoint centre = cellCentre(index);
        std::vector<int> rows, columns;
        for (int y = 0; y < painted.height(); ++y)
            if (isBorder(painted.pixelColor(centre.x(), y))) rows.push_back(y);
        for (int x = 0; x < painted.width(); ++x)
            if (isBorder(painted.pixelColor(x, centre.y()))) columns.push_back(x);
        ASSERT_FALSE(rows.empty());
        ASSERT_FALSE(columns.empty());
        const int inset = static_cast<int>(
            panel().gridViewController().cells()[static_cast<std::size_t>(index)]->cellLayout().highlight.x);
        const int top = rows.front() - inset, bottom = rows.back() + inset;
        const int left = columns.front() - inset, right = columns.back() + inset;
        const int side = static_cast<int>(SwitcherAppearance::cellSide());
        ASSERT_EQ(bottom - top + 1, side);
        ASSERT_EQ(right - left + 1, side);
        struct Probe {
            QPoint at;
            bool hits;
        };
        const Probe probes[] = {
            {{centre.x(), top}, true},      {{centre.x(), bottom}, true},   {{left, centre.y()}, true},
            {{right, centre.y()}, true},    {{centre.x(), top - 1}, false}, {{centre.x(), bottom + 1}, false},
            {{left - 1, centre.y()}, false}, {{right + 1, centre.y()}, false},
        };
        for (const Probe& probe : probes) {
            const int other = index == 1 ? 2 : 1;
            panel().selectIndex(other);
            QTest::mouseClick(window, Qt::LeftButton, {}, probe.at);
            EXPECT_EQ(panel().selectedIndex() == index, probe.hits) << probe.at.x() << ", " << probe.at.y();
        }
    }
}

TEST_F(SwitcherPanelTest, PointerJitterIsIgnoredAndRealMovementSelects) {
    // The pointer rests over cell 0 (window point 70, 70) when the panel appears.
    const QPointF origin = panel().centeredFrame(QSizeF(356, 140))->topLeft().toPoint();
    pointer = origin + QPointF(70, 70);
    panel().showWithApps(apps(3));
    QWindow* window = panel().windowHandle();
    for (QPoint jitter : {QPoint(2, 2), QPoint(-2, 0), QPoint(0, -2)}) {
        pointer = origin + QPointF(70, 70) + jitter;
        QTest::mouseMove(window, QPoint(70, 70) + jitter);
        EXPECT_EQ(panel().selectedIndex(), 1) << jitter.x() << ", " << jitter.y();
    }
    pointer = origin + QPointF(72.5, 70);
    QTest::mouseMove(window, QPoint(72, 70));
    EXPECT_EQ(panel().selectedIndex(), 0);
}

// Hover follows the window's own pointer events, which the server sends only when the pointer moves over
// the panel: a pointer that moves without the window hearing of it selects nothing, so nothing polls it.
TEST_F(SwitcherPanelTest, OnlyThePanelsOwnPointerEventsSelect) {
    panel().showWithApps(apps(3));
    QWindow* window = panel().windowHandle();
    pointer = panel().mapToGlobal(QPointF(cellCentre(2)));  // moved, but no event told the panel
    QTest::qWait(50);
    EXPECT_EQ(panel().selectedIndex(), 1);
    QTest::mouseMove(window, cellCentre(2));
    EXPECT_EQ(panel().selectedIndex(), 2);
    panel().dismiss();
    EXPECT_FALSE(panel().isMonitoringMouse());
}

TEST_F(SwitcherPanelTest, QuittingShrinksAndRecentresWithoutAFadeAndTheLastOneDismisses) {
    compositing = true;
    panel().showWithApps(apps(3));
    ASSERT_TRUE(waitUntil([&] { return panel().windowOpacity() == 1.0; }));
    panel().removeSelectedApp();
    EXPECT_EQ(panel().size(), QSize(248, 140));
    EXPECT_EQ(panel().geometry().center(), QRect(0, 25, 1440, 875).center());
    EXPECT_EQ(panel().windowOpacity(), 1.0);
    EXPECT_FALSE(panel().isFadingOut());
    EXPECT_EQ(panel().apps().size(), 2u);

    compositing = false;
    panel().showWithApps(apps(1));
    panel().removeSelectedApp();
    EXPECT_FALSE(panel().holdsLatencyActivity());
    EXPECT_TRUE(waitUntil([&] { return !panel().isVisible(); }));
}

// Without a compositor there is nothing to fade, but the window still leaves a frame later, so what the
// dismissal leads to has the server first; a show before then keeps it up.
TEST_F(SwitcherPanelTest, WithoutACompositorTheWindowLeavesAFrameLaterUnlessShownAgain) {
    panel().showWithApps(apps(2));
    panel().dismiss();
    EXPECT_TRUE(panel().isVisible());
    EXPECT_FALSE(panel().isMonitoringMouse());
    EXPECT_TRUE(waitUntil([&] { return !panel().isVisible(); }));

    panel().showWithApps(apps(2));
    panel().dismiss();
    panel().showWithApps(apps(3));
    QTest::qWait(3 * SwitcherPanel::unfadedOutMs);
    EXPECT_TRUE(panel().isVisible());
    EXPECT_EQ(panel().apps().size(), 3u);
    EXPECT_EQ(panel().windowOpacity(), 1.0);
}

TEST_F(SwitcherPanelTest, ShowingDuringTheFadeOutKeepsThePanelUp) {
    compositing = true;
    panel().showWithApps(apps(2));
    panel().dismiss();
    EXPECT_TRUE(panel().isFadingOut());
    EXPECT_TRUE(waitUntil([&] { return !panel().isVisible(); }));  // an undisturbed fade-out hides

    panel().showWithApps(apps(2));
    panel().dismiss();
    QTest::qWait(30);
    panel().showWithApps(apps(3));
    EXPECT_FALSE(panel().isFadingOut());
    QTest::qWait(3 * SwitcherPanel::fadeOutMs);
    EXPECT_TRUE(panel().isVisible());
    EXPECT_EQ(panel().windowOpacity(), 1.0);
    EXPECT_TRUE(panel().holdsLatencyActivity());
    EXPECT_TRUE(panel().isMonitoringMouse());
}

// A screen without a compositor: every pixel shows the desktop, except where the panel is up or was hidden so
// recently that the windows beneath have not repainted yet; those pixels still show the panel (pure red).
class SwitcherPanelCaptureTest : public SwitcherPanelTest {
protected:
    void SetUp() override {
        SwitcherPanelTest::SetUp();
        screen = [this](const QRect& area) {
            QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
            for (int y = 0; y < area.height(); ++y) {
                for (int x = 0; x < area.width(); ++x) {
                    const QPoint at = area.topLeft() + QPoint(x, y);
                    const bool panelThere = (panel_ && panel_->isVisible() && panel_->geometry().contains(at)) ||
                                            (notRepainted && notRepainted->contains(at));
                    image.setPixelColor(x, y, panelThere ? panelRed : desktopAt(at));
                }
            }
            return image;
        };
    }
    QColor desktopAt(QPoint at) const { return QColor(at.x() % 256, at.y() % 256, desktopBlue); }
    // The capture holds the desktop, pixel for pixel, over all of `area`.
    ::testing::AssertionResult capturedDesktop(const QRect& area) {
        const QRect captured = panel().captureArea();
        if (!captured.contains(area)) {
            return ::testing::AssertionFailure() << "the capture covers " << captured.x() << "," << captured.y() << " "
                                                 << captured.width() << "x" << captured.height();
        }
        const QImage& image = panel().capturedBeneath();
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor seen = image.pixelColor(QPoint(x, y) - captured.topLeft());
                if (seen != desktopAt({x, y})) {
                    return ::testing::AssertionFailure() << "at " << x << "," << y << " the capture holds "
                                                         << seen.name().toStdString();
                }
            }
        }
        return ::testing::AssertionSuccess();
    }

    const QColor panelRed{255, 0, 0};
    int desktopBlue = 200;
    std::optional<QRect> notRepainted;
};

TEST_F(SwitcherPanelCaptureTest, ALargerPanelShownWhileUpCapturesTheDesktopUnderItsNewArea) {
    panel().showWithApps(apps(3));
    ASSERT_TRUE(capturedDesktop(panel().geometry()));
    const QRect small = panel().geometry();

    panel().showWithApps(apps(9));  // 896 × 248 around the 356 × 140 panel still on screen
    ASSERT_TRUE(panel().geometry().contains(small));
    EXPECT_TRUE(capturedDesktop(panel().geometry()));

    panel().removeSelectedApp();  // shrinking uncovers nothing the capture lacks
    EXPECT_TRUE(capturedDesktop(panel().geometry()));
}

TEST_F(SwitcherPanelCaptureTest, ShowingRightAfterADismissNeverCapturesThePanel) {
    panel().showWithApps(apps(3));
    panel().dismiss();
    ASSERT_TRUE(waitUntil([&] { return !panel().isVisible(); }));
    notRepainted = panel().geometry();
    panel().showWithApps(apps(3));
    EXPECT_TRUE(capturedDesktop(panel().geometry()));

    panel().dismiss();
    notRepainted = panel().geometry();
    panel().showWithApps(apps(9));  // larger, over the spot not repainted yet
    EXPECT_TRUE(capturedDesktop(panel().geometry()));

    // Once the windows beneath have had time to repaint, the pictures of the last show are let go (they would
    // only hold memory) and the desktop is taken afresh; the backdrop's buffer is kept to paint into.
    panel().dismiss();
    notRepainted.reset();
    desktopBlue = 120;  // something else lies there now
    QTest::qWait(SwitcherPanel::captureSettleMs);
    EXPECT_TRUE(waitUntil([&] { return panel().reducedBeneath().isNull(); }));
    EXPECT_TRUE(panel().capturedBeneath().isNull());
    panel().showWithApps(apps(9));
    EXPECT_TRUE(capturedDesktop(panel().geometry()));
}

// A desktop that reduces the capture itself (the X server does, through RENDER) gives the very same panel,
// while only the four corner squares are taken whole.
TEST_F(SwitcherPanelCaptureTest, AReducedCaptureDrawsTheSameBackdropAndTakesOnlyTheCornersWhole) {
    panel().showWithApps(apps(9));
    const QImage whole = panel().grab().toImage();
    const QRect frame = panel().geometry();
    panel().dismiss();
    ASSERT_TRUE(waitUntil([&] { return !panel().isVisible(); }));

    // The corners one by one, or all four with one wait when the desktop can.
    for (const bool together : {false, true}) {
        SCOPED_TRACE(together ? "corners together" : "corners one by one");
        std::vector<QRect> taken;
        int batches = 0;
        PanelDesktop reducing = fakeDesktop();
        reducing.capture = [&](const QRect& area) {
            taken.push_back(area);
            return screen(area);
        };
        if (together) {
            reducing.captureAreas = [&](const std::vector<QRect>& areas) {
                ++batches;
                std::vector<QImage> images;
                for (const QRect& area : areas) images.push_back(screen(area));
                taken.insert(taken.end(), areas.begin(), areas.end());
                return images;
            };
        }
        reducing.captureReduced = [&](const QRect& area, int factor) {
            return ImageBlur::reduced(screen(area), factor);
        };
        SwitcherPanel other(reducing);
        other.gridViewController().pointerLocation = [this] { return pointer; };
        other.showWithApps(apps(9));
        ASSERT_EQ(other.geometry(), frame);
        EXPECT_TRUE(other.grab().toImage() == whole) << "the reduced capture must not change what is drawn";
        EXPECT_TRUE(other.capturedBeneath().isNull());
        EXPECT_EQ(batches, together ? 1 : 0);
        ASSERT_EQ(taken.size(), 4u);
        for (const QRect& square : taken) {
            EXPECT_EQ(square.size(), QSize(16, 16));
            EXPECT_TRUE(frame.contains(square));
        }
        other.dismiss();
    }
}

// When the desktop cannot reduce (no RENDER), the whole capture is taken and reduced here.
TEST_F(SwitcherPanelCaptureTest, ADesktopThatCannotReduceFallsBackToTheWholeCapture) {
    PanelDesktop failing = fakeDesktop();
    failing.captureReduced = [](const QRect&, int) { return QImage(); };
    SwitcherPanel other(failing);
    other.gridViewController().pointerLocation = [this] { return pointer; };
    other.showWithApps(apps(3));
    EXPECT_EQ(other.capturedBeneath().size(), other.geometry().size());
    EXPECT_FALSE(other.reducedBeneath().isNull());
    other.dismiss();
}

TEST_F(SwitcherPanelTest, BackgroundFollowsTheSettingsAndIsDecodedOncePerSize) {
    QTemporaryDir dir;
    const QString file = dir.filePath("wall.png");
    QImage wall(1200, 400, QImage::Format_RGB32);
    wall.fill(QColor(30, 160, 90));
    ASSERT_TRUE(QImageWriter(file).write(wall));
    auto& settings = Settings::shared();
    settings.setBackgroundImagePath(file.toStdString());
    settings.setBackgroundImageOpacity(0.5);
    settings.setBackgroundColor({0.2, 0.4, 0.6, 1});
    settings.setBackgroundOpacity(0.3);

    panel().showWithApps(apps(8));  // 896 × 140
    ASSERT_TRUE(panel().backgroundPicture());
    const double ratio = panel().devicePixelRatioF();
    // 1200 × 400 covering 896 × 140: the width decides (factor 0.75 at scale 1), never enlarged.
    EXPECT_EQ(panel().backgroundPicture()->width(), std::min(1200, static_cast<int>(std::ceil(896 * ratio))));
    EXPECT_DOUBLE_EQ(panel().backgroundPictureOpacity(), 0.5);
    EXPECT_NEAR(panel().tintColor().redF(), 0.2, 1e-3);
    EXPECT_NEAR(panel().tintColor().alphaF(), 0.3, 1e-3);
    const qint64 decoded = panel().backgroundPicture()->cacheKey();

    panel().showWithApps(apps(8));
    EXPECT_EQ(panel().backgroundPicture()->cacheKey(), decoded);
    panel().removeSelectedApp();  // the old picture stays, rescaled
    EXPECT_EQ(panel().backgroundPicture()->cacheKey(), decoded);

    settings.setBackgroundImagePath((dir.path() + "/missing.png").toStdString());
    panel().showWithApps(apps(8));
    EXPECT_FALSE(panel().backgroundPicture());
}

}  // namespace
}  // namespace pavlune

namespace pavlune {
namespace {

// Under Wayland the compositor shows the panel's pictures on a surface of its own: the panel paints one after each
// change, hands over the fade as an opacity, puts no Qt window on screen, and is withdrawn at the end.
TEST_F(SwitcherPanelTest, APanelTheDesktopShowsGetsAPictureAfterEachChangeThenIsWithdrawn) {
    struct Shown {
        QImage picture;
        double opacity;
    };
    std::vector<Shown> shown;
    int withdrawn = 0;
    compositing = true;
    PanelDesktop desktop = fakeDesktop();
    desktop.present = [&](const QImage& picture, double opacity) { shown.push_back({picture, opacity}); };
    desktop.withdraw = [&] { ++withdrawn; };
    desktop.scale = [] { return 2.0; };
    SwitcherPanel presented(desktop);

    presented.showWithApps(apps(3));
    ASSERT_TRUE(waitUntil([&] { return !shown.empty() && shown.back().opacity >= 1.0; }));
    EXPECT_FALSE(presented.windowHandle() && presented.windowHandle()->isVisible());
    const QImage first = shown.back().picture;
    EXPECT_EQ(first.size(), presented.size() * 2);
    EXPECT_EQ(first.devicePixelRatio(), 2.0);
    EXPECT_GT(qAlpha(first.pixel(first.width() / 2, 4)), 0);  // the panel's own background, not a hole
    // The fade in went through opacities below one before the last.
    EXPECT_LT(shown.front().opacity, 1.0);

    const std::size_t before = shown.size();
    presented.selectNext();
    ASSERT_TRUE(waitUntil([&] { return shown.size() > before; }));
    EXPECT_NE(shown.back().picture, first);

    presented.dismiss();
    ASSERT_TRUE(waitUntil([&] { return withdrawn == 1; }));
    EXPECT_FALSE(presented.isVisible());
}

}  // namespace
}  // namespace pavlune
