// Bottom-left panel geometry to Qt's top-left coordinates.
#include "ui/QtGeometry.h"

namespace pavlune {

// The top edge in Qt is measured from the container's top: in a container 100 tall, a rectangle at
// y 10 with height 20 lands at y 70.
QRectF QtGeometry::toQt(const PanelRect& rect, double containerHeight) {
    return {rect.x, containerHeight - rect.maxY(), rect.width, rect.height};
}

// A QRectF's bottom is y plus height, without QRect's one-pixel offset, so this exactly reverses
// the flip above.
PanelRect QtGeometry::fromQt(const QRectF& rect, double containerHeight) {
    return {rect.x(), containerHeight - rect.bottom(), rect.width(), rect.height()};
}

QPointF QtGeometry::toQt(PanelPoint point, double containerHeight) { return {point.x, containerHeight - point.y}; }

PanelPoint QtGeometry::fromQt(QPointF point, double containerHeight) { return {point.x(), containerHeight - point.y()}; }

}  // namespace pavlune
