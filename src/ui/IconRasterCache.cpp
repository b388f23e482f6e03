// Icon rasters per (icon, point size, scale), released with the icon.
#include "ui/IconRasterCache.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>

#include "ui/QtImage.h"
#include "ui/core/RasterGeometry.h"

namespace pavlune {
namespace {

// Images the panel cannot draw (such as simulated ones) get a neutral rounded tile.
void drawPlaceholder(QPainter& painter, int side) {
    // Insets and corner radius scale with the side: at 100 pixels the tile spans 8 to 92 and its
    // corners have a radius of 20.
    const QRectF tile = QRectF(0, 0, side, side).adjusted(side * 0.08, side * 0.08, -side * 0.08, -side * 0.08);
    QLinearGradient fill(tile.topLeft(), tile.bottomLeft());
    fill.setColorAt(0, QColor(150, 150, 156));
    fill.setColorAt(1, QColor(112, 112, 118));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(tile, side * 0.2, side * 0.2);
}

}  // namespace

IconRasterCache& IconRasterCache::shared() {
    static IconRasterCache cache;
    return cache;
}

// Entries of released icons leave the table only when something sweeps it, so both counts sweep
// first and then see live icons only.
std::size_t IconRasterCache::entryCount() {
    dropReleasedIcons();
    return table_.size();
}

std::size_t IconRasterCache::rasterCount() {
    dropReleasedIcons();
    std::size_t count = 0;
    for (const auto& [key, entry] : table_) count += entry.rasters.size();
    return count;
}

void IconRasterCache::dropReleasedIcons() {
    // Erasing hands back the next iterator, so the loop advances by itself only past entries it
    // keeps.
    for (auto it = table_.begin(); it != table_.end();) {
        if (it->second.owner.expired()) it = table_.erase(it);
        else ++it;
    }
}

// The table is keyed by the icon's bare address, which a new icon may reuse once the old one is
// gone. Sweeping before the lookup keeps the new icon from being given the old one's rasters.
std::optional<QImage> IconRasterCache::image(const platform::ImageRef& icon, double pointSize, double scale) {
    if (!icon) return std::nullopt;
    dropReleasedIcons();
    Entry& entry = table_[icon.get()];
    // An entry the lookup has just created has an empty owner, which also counts as expired, so
    // this is where a new icon gets its weak reference.
    if (entry.owner.expired()) entry = Entry{icon, {}};
    const std::pair<double, double> key{pointSize, scale};
    if (auto found = entry.rasters.find(key); found != entry.rasters.end()) {
        // `recent` and `rasters` hold the same keys, so the search finds this one; moving it to
        // the back marks it as the last to be dropped.
        entry.recent.erase(std::find(entry.recent.begin(), entry.recent.end(), key));
        entry.recent.push_back(key);
        return found->second;
    }
    auto raster = render(*icon, pointSize, scale);
    // Failed renders count too. They are not stored, so the next request for that size tries
    // again.
    ++renders_;
    if (!raster) return raster;
    entry.rasters.emplace(key, *raster);
    entry.recent.push_back(key);
    // With two rasters allowed, asking for sizes A, B, A, C drops B, because the second request
    // for A moved it behind B.
    while (entry.recent.size() > rastersPerIcon) {
        entry.rasters.erase(entry.recent.front());
        entry.recent.erase(entry.recent.begin());
    }
    return raster;
}

std::optional<QImage> IconRasterCache::render(const platform::Image& icon, double pointSize, double scale) {
    const int side = RasterGeometry::side(pointSize, scale);
    QImage raster(side, side, QImage::Format_ARGB32_Premultiplied);
    // A side that yields no usable image, such as zero, ends here, before a painter is opened on
    // it.
    if (raster.isNull()) return std::nullopt;
    raster.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the device pixel ratio is set, so all drawing
        // here is in raw pixels.
        QPainter painter(&raster);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setRenderHint(QPainter::Antialiasing);
        const std::optional<QIcon> drawable = QtImage::iconFor(icon);
        // No drawable at all gives the placeholder, while a drawable that is a null icon leaves
        // the raster transparent.
        if (!drawable) {
            drawPlaceholder(painter, side);
        } else if (!drawable->isNull()) {
            // The best representation up to the side, then fitted (scaled up when the icon is small).
            const QPixmap best = drawable->pixmap(QSize(side, side), 1.0);
            if (!best.isNull()) {
                const PanelRect fit = RasterGeometry::fitted(side, best.width(), best.height());
                painter.setCompositionMode(QPainter::CompositionMode_Source);
                // The fitted rectangle has its origin at the bottom left, so its top edge in Qt's
                // coordinates is the side minus its maxY.
                painter.drawPixmap(QRectF(fit.x, side - fit.maxY(), fit.width, fit.height), best, best.rect());
            }
        }
    }
    raster.setDevicePixelRatio(scale > 0 ? scale : 1.0);
    return raster;
}

}  // namespace pavlune
