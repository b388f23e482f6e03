// The strip of one application's windows in the panel: a tile per window with its picture (or the application's
// icon), its title and its markers; the chosen tile highlighted like a cell.
#pragma once

#include <QFont>
#include <QImage>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>

#include "switcher/WindowStrip.h"
#include "ui/core/WindowStripGeometry.h"

namespace pavlune {

class WindowStripView : public QWidget {
    Q_OBJECT
public:
    explicit WindowStripView(QWidget* parent = nullptr);

    // The strip to draw and where its tiles go (strip coordinates, origin bottom left).
    void setContents(const WindowStrip& strip, const WindowStripGeometry::Layout& layout);
    // The tile at a point of this widget (Qt coordinates); nothing between tiles.
    std::optional<int> indexOfTile(QPointF point) const;

    // The pointer moved over a tile (its index in the strip).
    std::function<void(int)> onHover;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QRectF tileRect(std::size_t shown) const;
    // The picture scaled into `area`, kept in proportion; the raster is made once per tile and size.
    std::optional<QImage> pictureRaster(const WindowTile& tile, QSizeF area, double scale);

    WindowStrip strip_;
    WindowStripGeometry::Layout layout_;
    QFont titleFont_;
    QFont markerFont_;
    std::map<std::uint64_t, std::pair<platform::ImageRef, QImage>> pictures_;
};

}  // namespace pavlune
