// Painting the window strip.
#include "ui/WindowStripView.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include "settings/L10n.h"
#include "ui/IconRasterCache.h"
#include "ui/QtGeometry.h"
#include "ui/QtImage.h"
#include "ui/SwitcherAppearance.h"
#include "ui/core/CellLayout.h"

namespace pavlune {
namespace {

// The last number of each colour is its opacity out of 255: the strip is black at about 35%, text
// white at about 85%, marker pills black at two thirds.
const QColor stripColor(0, 0, 0, 90);
const QColor titleColor(255, 255, 255, 217);
const QColor markerColor(0, 0, 0, 170);
constexpr double stripRadius = 12.0;

}  // namespace

// The marker font is copied from the title font before its own size and weight are set, so both
// keep the application's family. Without mouse tracking Qt would deliver moves only while a button
// is held, and hovering would select nothing.
WindowStripView::WindowStripView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    titleFont_ = QApplication::font();
    titleFont_.setPixelSize(11);
    markerFont_ = titleFont_;
    markerFont_.setPixelSize(10);
    markerFont_.setBold(true);
}

// The view keeps its own copies, so a change to the strip or its layout shows only after another
// call here. Both must describe the same moment, since painting and hit testing pair them by
// index.
void WindowStripView::setContents(const WindowStrip& strip, const WindowStripGeometry::Layout& layout) {
    strip_ = strip;
    layout_ = layout;
    // Rasters of windows that left the strip go with them.
    for (auto it = pictures_.begin(); it != pictures_.end();) {
        bool kept = false;
        // A raster stays only if its window is still listed with the same picture, so a replaced
        // picture also drops its old raster.
        for (const auto& tile : strip_.tiles()) kept = kept || (tile.window == it->first && tile.picture == it->second.first);
        it = kept ? std::next(it) : pictures_.erase(it);
    }
    update();
}

// `shown` counts the placed tiles, not the strip's, and is not checked here: callers keep it below
// `layout_.tiles.size()`.
QRectF WindowStripView::tileRect(std::size_t shown) const {
    return QtGeometry::toQt(layout_.tiles[shown], layout_.strip.height);
}

std::optional<int> WindowStripView::indexOfTile(QPointF point) const {
    for (std::size_t i = 0; i < layout_.tiles.size(); ++i) {
        // The result is an index into the whole strip: with `firstTile` at 3, a hit on the second
        // placed tile gives 4.
        if (tileRect(i).contains(point)) return layout_.firstTile + static_cast<int>(i);
    }
    return std::nullopt;
}

void WindowStripView::mouseMoveEvent(QMouseEvent* event) {
    // Runs on every move, so the handler gets the same index repeatedly while the pointer stays
    // within one tile.
    if (auto index = indexOfTile(event->position()); index && onHover) onHover(*index);
    // An ignored event goes on to the parent widget, which would otherwise not see moves over the
    // strip.
    event->ignore();
}

std::optional<QImage> WindowStripView::pictureRaster(const WindowTile& tile, QSizeF area, double scale) {
    if (!tile.picture) return std::nullopt;
    auto found = pictures_.find(tile.window);
    const QSize pixels = (area * scale).toSize();
    // No target size is stored, so a raster counts as current if it fits the wanted pixels and
    // touches one side. For an area of 160 by 100 at scale 2, a 320 by 180 raster fits 320 by 200
    // and is reused; at scale 1 it exceeds 160 by 100 and is made again.
    if (found != pictures_.end() && found->second.first == tile.picture &&
        found->second.second.size().boundedTo(pixels) == found->second.second.size() &&
        (found->second.second.width() == pixels.width() || found->second.second.height() == pixels.height())) {
        return found->second.second;
    }
    auto icon = QtImage::iconFor(*tile.picture);
    if (!icon) return std::nullopt;
    QImage raster = icon->pixmap(pixels).toImage();
    if (raster.isNull()) return std::nullopt;
    // The icon may return a pixmap of another size than asked for. Scaling makes it meet the width
    // or height exactly, which the lookup above relies on.
    raster = raster.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    raster.setDevicePixelRatio(scale);
    pictures_[tile.window] = {tile.picture, raster};
    return raster;
}

void WindowStripView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setPen(Qt::NoPen);
    painter.setBrush(stripColor);
    painter.drawRoundedRect(QRectF(rect()), stripRadius, stripRadius);
    // The scale comes from the top-level window, as a child widget usually has no native window of
    // its own.
    const double scale = window() && window()->windowHandle() ? window()->windowHandle()->devicePixelRatio() : 1.0;
    const auto selected = strip_.selectedIndex();
    const QColor highlight = SwitcherAppearance::highlightColor();
    const QColor border = SwitcherAppearance::highlightBorderColor();
    const QFontMetricsF titleMetrics(titleFont_);

    for (std::size_t shown = 0; shown < layout_.tiles.size(); ++shown) {
        const int index = layout_.firstTile + static_cast<int>(shown);
        // The layout may place more tiles than the strip holds; stopping here keeps the index in
        // range.
        if (index >= static_cast<int>(strip_.tiles().size())) break;
        const WindowTile& tile = strip_.tiles()[static_cast<std::size_t>(index)];
        const QRectF area = tileRect(shown);
        // An empty selection equals no index, so nothing is highlighted then.
        if (selected == index) {
            const double half = CellLayout::highlightBorderWidth * 0.5;
            painter.setPen(Qt::NoPen);
            painter.setBrush(highlight);
            painter.drawRoundedRect(area, CellLayout::highlightCornerRadius, CellLayout::highlightCornerRadius);
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(border, CellLayout::highlightBorderWidth));
            // A pen draws half its width on either side of the path. Insetting by that half keeps
            // the border within the tile, and the smaller radius keeps its corners parallel to the
            // fill's.
            painter.drawRoundedRect(area.adjusted(half, half, -half, -half), CellLayout::highlightCornerRadius - half,
                                    CellLayout::highlightCornerRadius - half);
        }
        const QRectF pictureArea = QtGeometry::toQt(layout_.picture(layout_.tiles[shown]), layout_.strip.height);
        if (auto picture = pictureRaster(tile, pictureArea.size(), scale)) {
            // Raster sizes are in device pixels: 320 by 180 at scale 2 covers 160 by 90, leaving 5
            // above and below in an area 100 high.
            const QSizeF size = QSizeF(picture->size()) / scale;
            const QRectF target(pictureArea.center() - QPointF(size.width() * 0.5, size.height() * 0.5), size);
            // The icon is also the fallback when a picture exists but yields no raster. With
            // neither, the area stays bare, but markers and title are still drawn.
            painter.drawImage(target, *picture);
        } else if (tile.icon) {
            const double side = std::min(pictureArea.width(), pictureArea.height()) * 0.6;
            if (auto raster = IconRasterCache::shared().image(tile.icon, side, scale)) {
                const QRectF target(pictureArea.center() - QPointF(side * 0.5, side * 0.5), QSizeF(side, side));
                painter.drawImage(target, *raster);
            }
        }
        // Markers in the picture's top left corner, one under the other.
        QStringList markers;
        if (tile.isMinimized) markers << QString::fromStdString(L10n::minimizedMarker());
        if (tile.isOnOtherWorkspace) markers << QString::fromStdString(L10n::otherWorkspaceMarker());
        painter.setFont(markerFont_);
        const QFontMetricsF markerMetrics(markerFont_);
        double y = pictureArea.top() + 4;
        for (const QString& marker : markers) {
            // In an area 160 wide the text gets at most 144; with 10 of padding the pill runs from
            // 4 to 158, short of the right edge.
            const QString text = markerMetrics.elidedText(marker, Qt::ElideRight, pictureArea.width() - 16);
            const QRectF pill(pictureArea.left() + 4, y, markerMetrics.horizontalAdvance(text) + 10,
                              markerMetrics.height() + 4);
            // The pen is cleared for each pill, because the highlight border or the previous
            // marker's text leaves one set that would outline it.
            painter.setPen(Qt::NoPen);
            painter.setBrush(markerColor);
            painter.drawRoundedRect(pill, 4, 4);
            painter.setPen(titleColor);
            painter.drawText(pill, Qt::AlignCenter, text);
            y = pill.bottom() + 3;
        }
        const QRectF titleArea(area.left() + WindowStripGeometry::tileInset, area.bottom() - WindowStripGeometry::titleHeight,
                               area.width() - 2 * WindowStripGeometry::tileInset, WindowStripGeometry::titleHeight);
        painter.setFont(titleFont_);
        painter.setPen(titleColor);
        painter.drawText(titleArea, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine,
                         titleMetrics.elidedText(QString::fromStdString(tile.title), Qt::ElideRight, titleArea.width()));
    }
}

}  // namespace pavlune
