// The floating switcher window: hosts the grid over a blurred, tinted background, fades in and out, never
// takes focus, and turns pointer movement and clicks into selection and activation.
#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <optional>
#include <vector>

#include "switcher/SwitcherPanelView.h"
#include "switcher/WindowStrip.h"
#include "ui/BackgroundImageCache.h"
#include "ui/LatencyActivity.h"
#include "ui/PanelDesktop.h"
#include "ui/core/PanelRect.h"

class QVariantAnimation;

namespace pavlune {

class GridViewController;
class WindowStripView;

class SwitcherPanel : public QWidget, public SwitcherPanelView {
    Q_OBJECT
public:
    static constexpr double cornerRadius = 16.0;
    static constexpr int fadeInMs = 150;
    static constexpr int fadeOutMs = 100;
    // Without a compositor nothing fades: the window stays one frame, so that the window switched to gets the
    // server first, before the windows it uncovers are told to repaint.
    static constexpr int unfadedOutMs = 16;
    // Without a compositor the screen may still show the panel this long after it was hidden: the windows
    // beneath repaint when they get to it.
    static constexpr int captureSettleMs = 500;

    explicit SwitcherPanel(PanelDesktop desktop);
    ~SwitcherPanel() override;

    // An empty list shows nothing. Showing during the fade-out of a dismissal keeps the panel up.
    void showWithApps(const std::vector<AppInfo>& apps) override;
    void dismiss() override;
    // Shrinks and recentres without a fade; dismisses when nothing is left.
    void removeSelectedApp() override;
    void removeApp(pid_t pid) override;

    void selectNext() override;
    void selectPrevious() override;
    void selectUp() override;
    void selectDown() override;
    void selectLeft() override;
    void selectRight() override;
    void selectIndex(int index) override;
    int selectedIndex() const override;
    const std::vector<AppInfo>& apps() const override;
    std::optional<AppInfo> selectedApp() const;

    void showWindowStrip(const std::vector<WindowTile>& windows, int selected) override;
    void closeWindowStrip() override;
    std::optional<int> selectedWindowIndex() const override { return windowStrip_.selectedIndex(); }
    void selectNextWindow() override;
    void selectPreviousWindow() override;
    void selectWindowIndex(int index) override;
    void setWindowPicture(std::uint64_t window, platform::ImageRef picture) override;
    const WindowStrip& windowStrip() const { return windowStrip_; }
    WindowStripView& windowStripView() { return *stripView_; }

    // Pointer motion while the panel is up comes from the window's own pointer events, which the server sends
    // only when the pointer moves: a still panel never wakes the process. Motion outside the window cannot
    // reach a cell, so it is not asked for.
    void startMouseMoveMonitor() { tracksPointer_ = true; }
    void stopMouseMoveMonitor() { tracksPointer_ = false; }
    bool isMonitoringMouse() const { return tracksPointer_; }
    void handleMouseMovedOnScreen(QPointF screenPoint);
    // Points in the window's coordinates.
    void handleMouseMoved(QPointF windowPoint);
    void handleClick(QPointF windowPoint);

    // Picture, its opacity and the tint, read from the settings store.
    void applyBackgroundSettings();
    // The window frame centring `size` on the work area of the monitor the settings choose; nothing without a
    // screen.
    std::optional<QRectF> centeredFrame(QSizeF size) const;
    // That work area.
    std::optional<QRect> visibleFrame() const;

    GridViewController& gridViewController() { return *grid_; }
    bool isFadingOut() const { return fadingOut_; }
    bool holdsLatencyActivity() const { return latencyActivity_.isHeld(); }
    const std::optional<QImage>& backgroundPicture() const { return picture_; }
    double backgroundPictureOpacity() const { return pictureOpacity_; }
    const QColor& tintColor() const { return tint_; }
    // Without a compositor: the desktop beneath the panel (sharp only when it had to be taken whole; reduced
    // always), and where on the screen it was taken.
    const QImage& capturedBeneath() const { return capture_; }
    const QImage& reducedBeneath() const { return reducedCapture_; }
    const QRect& captureArea() const { return captureArea_; }
    BackgroundImageCache& backgroundImageCache() { return backgroundImageCache_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void shrinkTo(const std::vector<AppInfo>& remaining);
    // The panel's size for the grid and the strip as they are now; moves the cells and the strip into place.
    PanelSize arrange();
    // The grid's panel for `count` applications at the columns and icon size fitted at the show.
    PanelSize gridPanelSize(int count) const;
    static std::optional<QRectF> centeredIn(QSizeF size, const std::optional<QRect>& visible);
    // Places the panel anew after a change of size (the strip opening or closing, an application leaving).
    void resizeInPlace();
    void refreshStrip();
    void setContentFrame(const QRectF& frame);
    void composeBackdrop();
    void captureBeneath(const QRect& frame);
    bool captureReducedBeneath(const QRect& frame);
    void finishFadeOut();
    void setOpacity(double opacity);
    // A panel the desktop shows itself: painted into a picture after each change, handed over with the opacity.
    bool isPresentedByDesktop() const { return static_cast<bool>(desktop_.present); }
    void schedulePresent();
    void presentNow();
    void releasePictures();
    double backingScale() const;

    PanelDesktop desktop_;
    GridViewController* grid_;
    WindowStripView* stripView_;
    WindowStrip windowStrip_;
    // The work area the panel was shown on.
    std::optional<QRect> shownOn_;
    QVariantAnimation* fade_;
    bool tracksPointer_ = false;
    LatencyActivity latencyActivity_;
    BackgroundImageCache backgroundImageCache_;

    bool fadingOut_ = false;
    double opacity_ = 1.0;
    // A panel the desktop shows: a picture is due, is being painted, and the last one painted.
    bool presentDue_ = false;
    bool painting_ = false;
    QImage presented_;
    bool compositing_ = false;
    std::optional<QImage> picture_;
    double pictureOpacity_ = 1.0;
    QColor tint_ = QColor(0, 0, 0, 217);
    // Without a compositor: the desktop beneath and where it was taken (screen coordinates): sharp (only when it
    // had to be taken whole), reduced, blurred, and the four corner squares outside the rounded shape.
    QImage capture_;
    QImage reducedCapture_;
    QImage blurredCapture_;
    QRect captureArea_;
    std::vector<std::pair<QRect, QImage>> corners_;
    // Lets go of the pictures once the screen beneath has repainted.
    QTimer releaseTimer_;
    QTimer unfadedOut_;
    QImage backdrop_;
};

}  // namespace pavlune
