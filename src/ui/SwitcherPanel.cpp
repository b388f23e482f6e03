// The floating switcher window.
#include "ui/SwitcherPanel.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVariantAnimation>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <utility>

#include "settings/Settings.h"
#include "ui/GridViewController.h"
#include "ui/ImageBlur.h"
#include "ui/QtGeometry.h"
#include "ui/SwitcherAppearance.h"
#include "ui/WindowStripView.h"
#include "ui/core/WindowStripGeometry.h"
#include "ui/core/PanelGeometry.h"

namespace pavlune {
namespace {

const QColor hudMaterial(28, 28, 30, 110);  // the dark heads-up material under the tint
const QColor hairline(255, 255, 255, 36);
constexpr int captureReduction = 8;         // the capture is blurred at an eighth of its size
constexpr double captureBlurRadius = 4.0;   // in reduced pixels (about 32 screen pixels)

double unit(double value) { return std::clamp(value, 0.0, 1.0); }

// Rectangles approximating the rounded panel, for the compositor's blur-behind hint.
std::vector<QRect> roundedBlurRegion(QSize size, int radius) {
    const int w = size.width();
    const int h = size.height();
    if (w <= 2 * radius || h <= 2 * radius) return {QRect(QPoint(0, 0), size)};
    const int inset = radius - radius * 7 / 10;  // where the arc has left the corner by about 70 %
    return {QRect(0, radius, w, h - 2 * radius), QRect(radius, 0, w - 2 * radius, radius),
            QRect(radius, h - radius, w - 2 * radius, radius), QRect(inset, inset, w - 2 * inset, h - 2 * inset)};
}

}  // namespace

SwitcherPanel::SwitcherPanel(PanelDesktop desktop)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint),
      desktop_(std::move(desktop)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    setWindowTitle(QStringLiteral("Pavlune"));
    resize(400, 400);
    // The desktop shows the pictures: Qt keeps the widget "visible" for painting, but puts nothing on screen.
    if (isPresentedByDesktop()) {
        setAttribute(Qt::WA_DontShowOnScreen);
        qApp->installEventFilter(this);
    }

    grid_ = new GridViewController(this);
    grid_->setGeometry(rect());
    stripView_ = new WindowStripView(this);
    stripView_->hide();
    stripView_->onHover = [this](int index) {
        if (windowStrip_.selectedIndex() != index) selectWindowIndex(index);
    };

    fade_ = new QVariantAnimation(this);
    connect(fade_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) {
                setOpacity(value.toDouble());
                if (isPresentedByDesktop() && !presented_.isNull()) desktop_.present(presented_, value.toDouble());
            });
    connect(fade_, &QVariantAnimation::finished, this, [this] { finishFadeOut(); });
    releaseTimer_.setSingleShot(true);
    unfadedOut_.setSingleShot(true);
    connect(&unfadedOut_, &QTimer::timeout, this, [this] { finishFadeOut(); });
    connect(&releaseTimer_, &QTimer::timeout, this, [this] { releasePictures(); });

    winId();  // the window exists from now on, so its events can be watched before dispatch
    if (QWindow* window = windowHandle()) window->installEventFilter(this);
}

SwitcherPanel::~SwitcherPanel() {
    stopMouseMoveMonitor();
    if (isPresentedByDesktop()) qApp->removeEventFilter(this);
}

double SwitcherPanel::backingScale() const {
    if (desktop_.scale) return desktop_.scale();
    if (const QWindow* window = windowHandle()) return window->devicePixelRatio();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) return screen->devicePixelRatio();
    return 1.0;
}

std::optional<QRect> SwitcherPanel::visibleFrame() const {
    if (!desktop_.visibleFrame) return std::nullopt;
    return desktop_.visibleFrame(Settings::shared().panelMonitor());
}

PanelSize SwitcherPanel::gridPanelSize(int count) const {
    const double cell = grid_->fit().iconSize + PanelGeometry::cellPadding;
    return PanelGeometry::panelSize(count, grid_->fit().maxColumns, cell, cell);
}

std::optional<QRectF> SwitcherPanel::centeredFrame(QSizeF size) const { return centeredIn(size, visibleFrame()); }

std::optional<QRectF> SwitcherPanel::centeredIn(QSizeF size, const std::optional<QRect>& visible) {
    if (!visible || visible->isEmpty()) return std::nullopt;
    const QRectF work(*visible);
    const double flip = work.bottom();
    const PanelRect frame =
        PanelGeometry::centeredFrame(QtGeometry::fromQt(size), QtGeometry::fromQt(work, flip));
    return QtGeometry::toQt(frame, flip);
}

void SwitcherPanel::setOpacity(double opacity) {
    opacity_ = opacity;
    // A panel the desktop shows takes the opacity with its pictures; its own window is never on screen, and
    // Wayland's Qt platform refuses (and logs) every window opacity.
    if (!isPresentedByDesktop()) setWindowOpacity(opacity);
}

void SwitcherPanel::showWithApps(const std::vector<AppInfo>& apps) {
    if (apps.empty()) return;
    windowStrip_.close();
    stripView_->hide();
    // Fitted to the monitor it goes on: never wider or taller than the work area. Asked once per show: the
    // strip's moves and pictures and a shrink keep the panel where it is.
    shownOn_ = visibleFrame();
    const PanelSize maximum = shownOn_ ? PanelSize{static_cast<double>(shownOn_->width()), static_cast<double>(shownOn_->height())}
                                       : PanelSize{};
    grid_->setFit(PanelGeometry::fit(static_cast<int>(apps.size()), Settings::shared().maxColumns(),
                                     SwitcherAppearance::iconSize(), maximum));
    const PanelSize size = gridPanelSize(static_cast<int>(apps.size()));
    const std::optional<QRectF> frame = centeredIn(QtGeometry::toQt(size), shownOn_);
    if (frame) {
        compositing_ = desktop_.isCompositing && desktop_.isCompositing();
        captureBeneath(frame->toRect());
        setContentFrame(*frame);
    }
    grid_->updateApps(apps);
    if (!frame) return;  // no screen: nowhere to show it

    latencyActivity_.begin();
    applyBackgroundSettings();
    grid_->beginHoverTracking();

    fade_->stop();
    unfadedOut_.stop();
    fadingOut_ = false;
    setOpacity(compositing_ ? 0.0 : 1.0);
    if (!isVisible()) show();
    raise();
    if (compositing_) {
        fade_->setStartValue(0.0);
        fade_->setEndValue(1.0);
        fade_->setDuration(fadeInMs);
        fade_->start();
    }
    stopMouseMoveMonitor();
    startMouseMoveMonitor();
}

void SwitcherPanel::dismiss() {
    stopMouseMoveMonitor();
    latencyActivity_.end();
    if (!isVisible() || fadingOut_) return;
    fade_->stop();
    fadingOut_ = true;
    if (!compositing_) {
        // Nothing to fade without a compositor, yet the window goes a frame later rather than now: hiding waits
        // on the server and uncovers windows that then repaint, while what the dismissal leads to (an
        // activation) should have the server first.
        unfadedOut_.start(unfadedOutMs);
        return;
    }
    fade_->setStartValue(opacity_);
    fade_->setEndValue(0.0);
    fade_->setDuration(fadeOutMs);
    fade_->start();
}

void SwitcherPanel::finishFadeOut() {
    // Only a fade-out that ran to its end hides the window; a show in between stops it first.
    if (!fadingOut_) return;
    fadingOut_ = false;
    if (isPresentedByDesktop()) {
        if (desktop_.withdraw) desktop_.withdraw();
        hide();
    } else if (desktop_.hideUnderPointer) {
        desktop_.hideUnderPointer(*this);
    } else {
        hide();
    }
    // Until the screen beneath has repainted, a show uses the pictures of this one; after that it takes the
    // desktop afresh, and they would only sit in memory. The backdrop's buffer stays for the next show to paint
    // into: taking megabytes afresh at every show costs more time (page faults) than keeping them costs memory.
    releaseTimer_.start(captureSettleMs);
}

void SwitcherPanel::releasePictures() {
    if (isVisible()) return;
    capture_ = {};
    reducedCapture_ = {};
    blurredCapture_ = {};
    corners_.clear();
}

void SwitcherPanel::removeSelectedApp() { shrinkTo(grid_->removeSelectedApp()); }

void SwitcherPanel::removeApp(pid_t pid) {
    const std::size_t before = grid_->apps().size();
    const std::vector<AppInfo> remaining = grid_->removeApp(pid);
    if (remaining.size() != before) shrinkTo(remaining);
}

void SwitcherPanel::shrinkTo(const std::vector<AppInfo>& remaining) {
    if (remaining.empty()) {
        dismiss();
        return;
    }
    if (!isVisible()) return;  // the next show sizes it
    resizeInPlace();
}

PanelSize SwitcherPanel::arrange() {
    const int count = static_cast<int>(grid_->apps().size());
    const PanelSize gridPanel = gridPanelSize(count);
    if (!windowStrip_.isOpen()) {
        stripView_->hide();
        grid_->setStripRoom(0.0, std::nullopt, 0.0);
        return gridPanel;
    }
    const std::optional<QRect>& visible = shownOn_;
    WindowStripGeometry::Input input;
    input.grid = PanelGeometry::grid(grid_->fit().maxColumns, count);
    input.cellSide = grid_->fit().iconSize + PanelGeometry::cellPadding;
    input.gridPanel = gridPanel;
    input.selectedApp = grid_->selectedIndex();
    input.tileCount = static_cast<int>(windowStrip_.tiles().size());
    input.selectedTile = windowStrip_.selectedIndex().value_or(0);
    if (visible) input.maximum = {static_cast<double>(visible->width()), static_cast<double>(visible->height())};
    const WindowStripGeometry::Layout layout = WindowStripGeometry::layout(input);
    grid_->setStripRoom(layout.gridOffsetX, layout.shiftedRows, layout.rowShift);
    stripView_->setGeometry(QtGeometry::toQt(layout.strip, layout.panel.height).toAlignedRect());
    stripView_->setContents(windowStrip_, layout);
    stripView_->show();
    stripView_->raise();
    return layout.panel;
}

void SwitcherPanel::resizeInPlace() {
    const PanelSize size = arrange();
    const std::optional<QRectF> frame = centeredIn(QtGeometry::toQt(size), shownOn_);
    if (!frame) return;
    // The picture decoded for the old size stays; only the composition follows the new size.
    if (frame->toRect() != geometry()) {
        captureBeneath(frame->toRect());
        setContentFrame(*frame);
        // The grid's frames are anchored to its bottom: placed again for the new height.
        arrange();
        composeBackdrop();
    }
    update();
}

void SwitcherPanel::refreshStrip() {
    if (!isVisible()) return;
    arrange();
    stripView_->update();
}

void SwitcherPanel::showWindowStrip(const std::vector<WindowTile>& windows, int selected) {
    windowStrip_.open(windows, selected);
    if (isVisible()) resizeInPlace();
}

void SwitcherPanel::closeWindowStrip() {
    if (!windowStrip_.isOpen()) return;
    windowStrip_.close();
    if (isVisible()) resizeInPlace();
}

void SwitcherPanel::selectNextWindow() {
    windowStrip_.selectNext();
    refreshStrip();
}

void SwitcherPanel::selectPreviousWindow() {
    windowStrip_.selectPrevious();
    refreshStrip();
}

void SwitcherPanel::selectWindowIndex(int index) {
    if (windowStrip_.select(index)) refreshStrip();
}

void SwitcherPanel::setWindowPicture(std::uint64_t window, platform::ImageRef picture) {
    if (windowStrip_.setPicture(window, std::move(picture))) refreshStrip();
}

void SwitcherPanel::setContentFrame(const QRectF& frame) {
    const QRect rect(qRound(frame.x()), qRound(frame.y()), qRound(frame.width()), qRound(frame.height()));
    setGeometry(rect);
    grid_->setGeometry(0, 0, rect.width(), rect.height());
    if (compositing_ && desktop_.setBlurBehind) {
        desktop_.setBlurBehind(*this, roundedBlurRegion(rect.size(), static_cast<int>(cornerRadius)));
    }
}

void SwitcherPanel::captureBeneath(const QRect& frame) {
    if (compositing_ || !desktop_.capture) {
        capture_ = {};
        reducedCapture_ = {};
        blurredCapture_ = {};
        corners_.clear();
        return;
    }
    // Where the panel is up, or was hidden a moment ago (its pictures are kept that long), the screen shows the
    // panel rather than the desktop: there the picture taken before it appeared stands for what lies beneath.
    const bool covered = !reducedCapture_.isNull();
    if (covered && captureArea_.contains(frame)) return;
    const bool keep = covered && captureArea_.intersects(frame);
    if (!keep && captureReducedBeneath(frame)) return;
    const QRect area = keep ? frame.united(captureArea_) : frame;
    QImage fresh = desktop_.capture(area);
    if (!fresh.isNull() && keep) {
        QPainter p(&fresh);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        if (!capture_.isNull()) {
            p.drawImage(QPointF(captureArea_.topLeft() - area.topLeft()), capture_);
        } else {
            // Only the reduced picture was taken there: it stands in, enlarged.
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(QRectF(captureArea_.translated(-area.topLeft())), reducedCapture_);
        }
    }
    capture_ = std::move(fresh);
    captureArea_ = area;
    corners_.clear();
    if (capture_.isNull()) {
        reducedCapture_ = {};
        blurredCapture_ = {};
        return;
    }
    reducedCapture_ = ImageBlur::reduced(capture_, captureReduction);
    blurredCapture_ = ImageBlur::blurred(reducedCapture_, captureBlurRadius);
}

bool SwitcherPanel::captureReducedBeneath(const QRect& frame) {
    // Nothing on the screen has moved since the key was pressed, so what the server reduces is what a whole
    // capture would have been reduced to: only the small picture and the four corner squares outside the
    // rounded shape (drawn sharp) cross the connection.
    if (!desktop_.captureReduced) return false;
    QImage reduced = desktop_.captureReduced(frame, captureReduction);
    if (reduced.isNull()) return false;
    const int r = static_cast<int>(std::ceil(cornerRadius));
    std::vector<QRect> squares;
    for (const QPoint corner : {frame.topLeft(), QPoint(frame.right() + 1 - r, frame.top()),
                                QPoint(frame.left(), frame.bottom() + 1 - r),
                                QPoint(frame.right() + 1 - r, frame.bottom() + 1 - r)}) {
        squares.push_back(QRect(corner, QSize(r, r)).intersected(frame));
    }
    std::vector<QImage> taken = desktop_.captureAreas ? desktop_.captureAreas(squares) : std::vector<QImage>{};
    if (taken.size() != squares.size()) {
        taken.clear();
        for (const QRect& square : squares) taken.push_back(desktop_.capture(square));
    }
    std::vector<std::pair<QRect, QImage>> corners;
    for (std::size_t i = 0; i < squares.size(); ++i) corners.emplace_back(squares[i], std::move(taken[i]));
    capture_ = {};
    captureArea_ = frame;
    corners_ = std::move(corners);
    reducedCapture_ = std::move(reduced);
    blurredCapture_ = ImageBlur::blurred(reducedCapture_, captureBlurRadius);
    return true;
}

void SwitcherPanel::applyBackgroundSettings() {
    auto& settings = Settings::shared();
    picture_ = backgroundImageCache_.image(settings.backgroundImagePath(), QSizeF(size()), backingScale());
    pictureOpacity_ = unit(settings.backgroundImageOpacity());
    const Color color = settings.backgroundColor();
    tint_ = QColor::fromRgbF(static_cast<float>(unit(color.red)), static_cast<float>(unit(color.green)),
                             static_cast<float>(unit(color.blue)),
                             static_cast<float>(unit(settings.backgroundOpacity())));
    composeBackdrop();
    update();
}

void SwitcherPanel::composeBackdrop() {
    const double scale = backingScale();
    const QSize logical = size();
    const QSize pixels(qRound(logical.width() * scale), qRound(logical.height() * scale));
    // The buffer is reused from show to show while the size stays.
    if (backdrop_.size() != pixels || backdrop_.devicePixelRatio() != scale) {
        backdrop_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        if (backdrop_.isNull()) return;
        backdrop_.setDevicePixelRatio(scale);
    }
    backdrop_.fill(Qt::transparent);
    QPainter p(&backdrop_);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds(QPointF(0, 0), QSizeF(logical));
    QPainterPath shape;
    shape.addRoundedRect(bounds, cornerRadius, cornerRadius);

    if (!compositing_ && !blurredCapture_.isNull()) {
        // The desktop as it was: blurred inside the rounded shape, sharp in the four corners outside it.
        const QRectF area = QRectF(captureArea_).translated(-QPointF(geometry().topLeft()));
        if (!area.contains(bounds)) p.fillRect(bounds, QColor(40, 40, 44));
        p.drawImage(area, blurredCapture_, QRectF(blurredCapture_.rect()));
        QPainterPath outside;
        outside.addRect(bounds);
        outside = outside.subtracted(shape);
        p.save();
        p.setClipPath(outside);
        const double r = cornerRadius;
        if (!capture_.isNull()) {
            for (const QPointF corner : {bounds.topLeft(), QPointF(bounds.right() - r, 0), QPointF(0, bounds.bottom() - r),
                                         QPointF(bounds.right() - r, bounds.bottom() - r)}) {
                const QRectF square(corner, QSizeF(r, r));
                const QRectF from = QRectF(square.translated(-area.topLeft()).topLeft() * capture_.devicePixelRatio(),
                                           square.size() * capture_.devicePixelRatio());
                p.drawImage(square, capture_, from);
            }
        } else {
            for (const auto& [square, pixels] : corners_) {
                p.drawImage(QRectF(square.translated(-geometry().topLeft())), pixels);
            }
        }
        p.restore();
    }
    const bool withPicture = picture_ && !picture_->isNull() && pictureOpacity_ > 0;
    if (withPicture) {
        p.fillPath(shape, hudMaterial);
        // Aspect fill: the picture covers the panel, centred and cropped.
        const QSizeF source = picture_->size();
        const double factor = std::max(bounds.width() / source.width(), bounds.height() / source.height());
        const QSizeF crop(bounds.width() / factor, bounds.height() / factor);
        const QRectF from(QPointF((source.width() - crop.width()) * 0.5, (source.height() - crop.height()) * 0.5),
                          crop);
        p.save();
        p.setClipPath(shape);
        p.setOpacity(pictureOpacity_);
        p.drawImage(bounds, *picture_, from);
        p.restore();
        p.fillPath(shape, tint_);
    } else {
        // Material and tint in one fill: the tint over the material, composed once.
        const double a1 = hudMaterial.alphaF();
        const double a2 = tint_.alphaF();
        const double alpha = a2 + a1 * (1 - a2);
        auto channel = [&](double under, double over) {
            return alpha > 0 ? (over * a2 + under * a1 * (1 - a2)) / alpha : 0.0;
        };
        const QColor both = QColor::fromRgbF(static_cast<float>(channel(hudMaterial.redF(), tint_.redF())),
                                             static_cast<float>(channel(hudMaterial.greenF(), tint_.greenF())),
                                             static_cast<float>(channel(hudMaterial.blueF(), tint_.blueF())),
                                             static_cast<float>(alpha));
        p.fillPath(shape, both);
    }
    p.setPen(QPen(hairline, 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5, cornerRadius - 0.5);
}

void SwitcherPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    if (backdrop_.isNull()) p.fillRect(rect(), Qt::transparent);
    else p.drawImage(QPointF(0, 0), backdrop_);
}

void SwitcherPanel::schedulePresent() {
    if (presentDue_) return;
    presentDue_ = true;
    // After the paints of this turn of the loop: one picture for all of them.
    QTimer::singleShot(0, this, [this] { presentNow(); });
}

void SwitcherPanel::presentNow() {
    presentDue_ = false;
    if (!isVisible() || !desktop_.present) return;
    const double scale = backingScale();
    QImage picture(QSize(qRound(width() * scale), qRound(height() * scale)), QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(scale);
    picture.fill(Qt::transparent);
    painting_ = true;
    render(&picture);
    painting_ = false;
    presented_ = picture;
    desktop_.present(presented_, opacity_);
}

void SwitcherPanel::handleMouseMovedOnScreen(QPointF screenPoint) {
    if (!isVisible()) return;
    handleMouseMoved(mapFromGlobal(screenPoint));
}

void SwitcherPanel::handleMouseMoved(QPointF windowPoint) {
    if (windowStrip_.isOpen()) {
        // The strip belongs to its cell: while it is open the pointer chooses among its windows only.
        if (stripView_->geometry().contains(windowPoint.toPoint())) {
            if (const auto tile = stripView_->indexOfTile(stripView_->mapFrom(this, windowPoint))) {
                if (windowStrip_.selectedIndex() != tile) selectWindowIndex(*tile);
            }
        }
        return;
    }
    if (const auto index = grid_->indexOfCell(grid_->mapFrom(this, windowPoint))) grid_->hoverSelect(*index);
}

void SwitcherPanel::handleClick(QPointF windowPoint) {
    if (windowStrip_.isOpen() && stripView_->geometry().contains(windowPoint.toPoint())) {
        const auto tile = stripView_->indexOfTile(stripView_->mapFrom(this, windowPoint));
        if (!tile) return;
        selectWindowIndex(*tile);
        if (onClickActivate) onClickActivate();
        return;
    }
    const auto index = grid_->indexOfCell(grid_->mapFrom(this, windowPoint));
    if (!index) return;
    // An application's cell clicked while a strip is open: that application, not a window of the strip's.
    windowStrip_.close();
    grid_->selectIndex(*index);
    if (onClickActivate) onClickActivate();
}

bool SwitcherPanel::eventFilter(QObject* watched, QEvent* event) {
    // Any part of a desktop-shown panel painted anew: the desktop gets a new picture.
    if (isPresentedByDesktop() && event->type() == QEvent::Paint && !painting_) {
        if (auto* widget = qobject_cast<QWidget*>(watched); widget && widget->window() == this) schedulePresent();
        return false;
    }
    if (watched != windowHandle()) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseMove:
        if (tracksPointer_) handleMouseMoved(static_cast<QMouseEvent*>(event)->position());
        return false;  // the cells still see it
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        if (event->type() == QEvent::MouseButtonPress) handleClick(mouse->position());
        return true;  // never passed on, hit or not
    }
    default:
        return false;
    }
}

void SwitcherPanel::selectNext() { grid_->selectNext(); }
void SwitcherPanel::selectPrevious() { grid_->selectPrevious(); }
void SwitcherPanel::selectUp() { grid_->selectUp(); }
void SwitcherPanel::selectDown() { grid_->selectDown(); }
void SwitcherPanel::selectLeft() { grid_->selectLeft(); }
void SwitcherPanel::selectRight() { grid_->selectRight(); }
void SwitcherPanel::selectIndex(int index) { grid_->selectIndex(index); }
int SwitcherPanel::selectedIndex() const { return grid_->selectedIndex(); }
const std::vector<AppInfo>& SwitcherPanel::apps() const { return grid_->apps(); }
std::optional<AppInfo> SwitcherPanel::selectedApp() const { return grid_->selectedApp(); }

}  // namespace pavlune
