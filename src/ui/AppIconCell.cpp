// One application in the switcher grid.
#include "ui/AppIconCell.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTextBoundaryFinder>
#include <QWindow>
#include <cmath>
#include <map>
#include <utility>

#include "ui/IconRasterCache.h"
#include "ui/ImageBlur.h"
#include "ui/QtGeometry.h"
#include "ui/SwitcherAppearance.h"
#include "ui/core/PanelGeometry.h"

namespace pavlune {
namespace {

// Lays out and paints one cell of the grid. configure() stores the icon and texts,
// layoutSubviews() turns them and the frame's size into a layout, an elided name and a badge
// baseline, and place() fits the widget around the result. paintEvent() draws from that stored
// state and renews the icon raster only when the screen scale has changed. Layout rectangles count
// from the frame's bottom left and are flipped while drawing, with origin_ linking the frame to
// the larger widget. A change made by setHighlighted() is not seen until updateHighlight() runs.
constexpr int numberFontSize = 64;
constexpr double numberShadowBlur = 16.0;
constexpr double numberShadowOffset = 2.0;  // downwards
const QColor badgeRed(255, 59, 48);
const QColor nameColor(255, 255, 255, 217);  // the dark appearance's label colour

// The shortcut digit with its soft shadow, drawn once per digit and scale; centred on the glyph.
const QImage& numberGlyph(const QString& text, double scale) {
    // Entries are never removed, and a map does not move its elements when others are added, so a
    // returned reference stays valid.
    static std::map<std::pair<QString, double>, QImage> glyphs;
    auto [it, inserted] = glyphs.try_emplace({text, scale});
    if (!inserted) return it->second;

    QFont font = QApplication::font();
    font.setPixelSize(numberFontSize);
    font.setWeight(QFont::ExtraBold);
    QPainterPath path;
    path.addText(0, 0, font, text);
    const QRectF glyph = path.boundingRect();
    // Room on each side for the blur and the offset: 16 + 2 + 2 = 20 points.
    const double margin = numberShadowBlur + numberShadowOffset + 2;
    const QSizeF size(glyph.width() + 2 * margin, glyph.height() + 2 * margin);
    // The path starts on its baseline at (0, 0), so its top is negative; this shift brings the top
    // left of the ink to (margin, margin).
    const QPointF shift(margin - glyph.left(), margin - glyph.top());

    auto canvas = [&] {
        QImage image(QSize(std::ceil(size.width() * scale), std::ceil(size.height() * scale)),
                     QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        return image;
    };
    QImage shadow = canvas();
    {
        QPainter p(&shadow);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        p.translate(shift + QPointF(0, numberShadowOffset));
        p.fillPath(path, Qt::black);
    }
    // The canvas is in device pixels, so the blur given in points is scaled too: 16 becomes 32 at
    // scale 2.
    QImage result = ImageBlur::blurred(shadow, numberShadowBlur * scale);
    {
        QPainter p(&result);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        p.translate(shift);
        p.fillPath(path, QColor(255, 255, 255, 217));
    }
    // Set only after painting: a painter on an image that already has a ratio scales by it, and
    // p.scale() would then enlarge the digit twice.
    result.setDevicePixelRatio(scale);
    it->second = result;
    return it->second;
}

}  // namespace

AppIconCell::AppIconCell(const PanelRect& frame, double parentHeight, QWidget* parent)
    : QWidget(parent), frame_(frame), parentHeight_(parentHeight) {
    setAttribute(Qt::WA_NoSystemBackground);
    // Without tracking, Qt sends move events only while a button is held, and onHover would miss
    // plain movement.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    nameFont_ = QApplication::font();
    nameFont_.setPixelSize(11);
    badgeFont_ = QApplication::font();
    badgeFont_.setBold(true);
    layoutSubviews();
}

// The layout depends on the size alone, so a cell that merely moves, or whose parent changes
// height, is placed again without measuring texts or loading the icon.
void AppIconCell::setFrame(const PanelRect& frame, double parentHeight) {
    const bool resized = frame.width != frame_.width || frame.height != frame_.height;
    frame_ = frame;
    parentHeight_ = parentHeight;
    if (resized) layoutSubviews();
    else place();
}

// The finder starts at position 0, so each boundary it reaches ends one cluster: a letter with a
// combining accent counts 1, "12" counts 2, empty text 0.
int AppIconCell::perceivedLength(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

void AppIconCell::configure(const AppInfo& app, std::optional<int> shortcutNumber) {
    icon_ = app.icon;
    // layoutSubviews() reloads the raster only when the icon's rectangle changes, so a new icon in
    // an unchanged layout must be loaded here.
    updateIconContents();
    name_ = QString::fromStdString(app.name);
    numberText_ = shortcutNumber ? std::optional<QString>(QString::number(*shortcutNumber)) : std::nullopt;
    // An empty label counts as no badge.
    if (app.badgeLabel && !app.badgeLabel->empty()) badgeText_ = QString::fromStdString(*app.badgeLabel);
    else badgeText_.reset();
    layoutSubviews();
    update();
}

void AppIconCell::updateHighlight() {
    if (highlightShown_ == isHighlighted_) return;
    highlightShown_ = isHighlighted_;
    update();
}

void AppIconCell::layoutSubviews() {
    // A cell is its icon plus the padding, square: a grid fitted to a small monitor has smaller icons.
    const double iconSize = frame_.width - PanelGeometry::cellPadding;
    const std::optional<int> badgeLength =
        badgeText_ ? std::optional<int>(perceivedLength(*badgeText_)) : std::nullopt;
    const CellLayout next = CellLayout::compute(iconSize, {frame_.width, frame_.height}, badgeLength);
    // The first pass always counts as a move, even if the computed rectangle happens to equal the
    // default one in layout_.
    const bool iconMoved = !hasIconFrame_ || next.icon != layout_.icon;
    layout_ = next;
    hasIconFrame_ = true;
    if (iconMoved) updateIconContents();

    elidedName_ = QFontMetricsF(nameFont_).elidedText(name_, Qt::ElideRight, layout_.nameLabel.width);
    if (layout_.notificationBadge && badgeText_) {
        const auto& badge = *layout_.notificationBadge;
        // Qt needs a pixel size above zero, and the cast drops fractions, so 0.8 would otherwise
        // become 0.
        badgeFont_.setPixelSize(std::max(1, static_cast<int>(badge.fontSize)));
        const QRectF ink = QFontMetricsF(badgeFont_).tightBoundingRect(*badgeText_);
        const QFontMetricsF metrics(badgeFont_);
        // Centres the advance width across and the ink itself down. Ink from -8 to 0 has its
        // centre at -4, so in a badge 16 high the baseline lies at 8 + 4 = 12.
        badgeBaseline_ = QPointF((badge.frame.width - metrics.horizontalAdvance(*badgeText_)) * 0.5,
                                 badge.frame.height * 0.5 - ink.center().y());
    }
    place();
}

void AppIconCell::place() {
    // The widget covers the frame plus whatever the number band and the badge reach beyond it.
    PanelRect extent{0, 0, frame_.width, frame_.height};
    if (numberText_) extent = extent.united(layout_.numberBadge.insetBy(-4, -4));
    if (badgeText_ && layout_.notificationBadge) extent = extent.united(layout_.notificationBadge->frame.insetBy(-1, -1));
    const QRectF logical = QtGeometry::toQt(frame_, parentHeight_);
    const QRectF outer = QtGeometry::toQt({frame_.x + extent.x, frame_.y + extent.y, extent.width, extent.height},
                                          parentHeight_);
    // Rounds outwards to whole coordinates. origin_ keeps the remainder, so a frame starting at
    // 10.4 in a widget starting at 10 is still drawn at 0.4.
    const QRect widgetRect = outer.toAlignedRect();
    origin_ = logical.topLeft() - QPointF(widgetRect.topLeft());
    // Setting the same geometry would cause no repaint, yet the texts or origin_ may have changed,
    // so one is requested.
    if (geometry() != widgetRect) setGeometry(widgetRect);
    else update();
}

double AppIconCell::backingScale() const {
    if (const QWidget* top = window(); top && top->windowHandle()) return top->windowHandle()->devicePixelRatio();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) return screen->devicePixelRatio();
    return 2.0;
}

void AppIconCell::updateIconContents() {
    if (!icon_) {
        raster_.reset();
        rasterScale_ = 0.0;
        return;
    }
    // Remembered so that paintEvent() can tell when the raster no longer fits the screen.
    rasterScale_ = backingScale();
    rasterPointSize_ = layout_.icon.width;
    raster_ = IconRasterCache::shared().image(icon_, rasterPointSize_, rasterScale_);
}

// Left and top edges are inside, right and bottom edges outside, so two cells that touch never
// both claim a point.
bool AppIconCell::frameContains(QPointF widgetPoint) const {
    const QPointF local = widgetPoint - origin_;
    return local.x() >= 0 && local.x() < frame_.width && local.y() >= 0 && local.y() < frame_.height;
}

void AppIconCell::mouseMoveEvent(QMouseEvent* event) {
    if (frameContains(event->position()) && onHover) onHover();
    // Ignoring the event lets Qt pass it on to the parent widget as well.
    event->ignore();
}

void AppIconCell::enterEvent(QEnterEvent* event) {
    // The pointer may enter through the part that reaches past the frame; onHover then waits for a
    // move into the frame itself.
    if (frameContains(event->position()) && onHover) onHover();
}

void AppIconCell::paintEvent(QPaintEvent*) {
    // A window that moved to a screen of another scale gets rasters of that scale.
    if (icon_ && backingScale() != rasterScale_) updateIconContents();

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // From here on, coordinates start at the frame's top left, not the widget's.
    painter.translate(origin_);
    const double h = frame_.height;
    auto rect = [h](const PanelRect& r) { return QtGeometry::toQt(r, h); };

    if (highlightShown_) {
        const QRectF area = rect(layout_.highlight);
        const double half = CellLayout::highlightBorderWidth * 0.5;
        painter.setPen(Qt::NoPen);
        painter.setBrush(SwitcherAppearance::highlightColor());
        painter.drawRoundedRect(area, CellLayout::highlightCornerRadius, CellLayout::highlightCornerRadius);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(SwitcherAppearance::highlightBorderColor(), CellLayout::highlightBorderWidth));
        // A pen is centred on its outline, so moving in by half its width keeps the border within
        // the filled area; the radius shrinks equally to keep the corners parallel.
        painter.drawRoundedRect(area.adjusted(half, half, -half, -half), CellLayout::highlightCornerRadius - half,
                                CellLayout::highlightCornerRadius - half);
    }

    if (raster_) {
        const QRectF iconRect = rect(layout_.icon);
        // The source is given in raster pixels and the target in points, so the whole raster fills
        // the icon's rectangle at any scale.
        painter.drawImage(iconRect, *raster_, QRectF(QPointF(0, 0), QSizeF(raster_->size())));
    }

    if (!elidedName_.isEmpty()) {
        painter.setFont(nameFont_);
        painter.setPen(nameColor);
        painter.drawText(rect(layout_.nameLabel), Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine,
                         elidedName_);
    }

    if (numberText_) {
        const QImage& glyph = numberGlyph(*numberText_, backingScale());
        // Size in points, not pixels: an image 200 pixels wide at scale 2 counts as 100.
        const QSizeF size = glyph.deviceIndependentSize();
        const QPointF centre = rect(layout_.numberBadge).center();
        painter.drawImage(QRectF(centre - QPointF(size.width() * 0.5, size.height() * 0.5), size), glyph);
    }

    if (badgeText_ && layout_.notificationBadge) {
        const auto& badge = *layout_.notificationBadge;
        const QRectF area = rect(badge.frame);
        constexpr double border = 1.5;
        painter.setPen(Qt::NoPen);
        painter.setBrush(badgeRed);
        painter.drawRoundedRect(area, badge.cornerRadius, badge.cornerRadius);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(255, 255, 255, 230), border));
        const double inset = border * 0.5;
        painter.drawRoundedRect(area.adjusted(inset, inset, -inset, -inset), badge.cornerRadius - inset,
                                badge.cornerRadius - inset);
        painter.setFont(badgeFont_);
        painter.setPen(Qt::white);
        // Drawing at a point puts the text's baseline there, which is why layoutSubviews() stores
        // a baseline and not a rectangle.
        painter.drawText(area.topLeft() + badgeBaseline_, *badgeText_);
    }
}

}  // namespace pavlune
