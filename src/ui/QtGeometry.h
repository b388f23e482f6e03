// The one place where the panel's bottom-left geometry meets Qt's top-left coordinates.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include "ui/core/PanelRect.h"

namespace pavlune {

class QtGeometry {
public:
    // A rectangle of a container `containerHeight` tall, flipped into Qt's coordinates (and back).
    static QRectF toQt(const PanelRect& rect, double containerHeight);
    static PanelRect fromQt(const QRectF& rect, double containerHeight);
    static QPointF toQt(PanelPoint point, double containerHeight);
    static PanelPoint fromQt(QPointF point, double containerHeight);
    static QSizeF toQt(PanelSize size) { return {size.width, size.height}; }
    static PanelSize fromQt(QSizeF size) { return {size.width(), size.height()}; }
};

}  // namespace pavlune
