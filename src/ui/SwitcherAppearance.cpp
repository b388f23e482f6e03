// Panel size and highlight colours.
#include "ui/SwitcherAppearance.h"

#include <QGuiApplication>
#include <QPalette>
#include <algorithm>

#include "settings/Settings.h"
#include "ui/core/PanelGeometry.h"

namespace pavlune {
namespace {

QColor accent() {
    // The palette's highlight may be translucent; forcing it opaque gives both highlight colours
    // the same base.
    QColor color = QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight);
    color.setAlphaF(1.0);
    return color;
}

}  // namespace

PanelSize SwitcherAppearance::panelSize(int count) {
    const std::int64_t maxColumns = Settings::shared().maxColumns();
    return PanelGeometry::panelSize(count, maxColumns, cellSide(), cellSide());
}

double SwitcherAppearance::iconSize() {
    const double stored = Settings::shared().iconSize();
    // Written as a negated comparison because every comparison with NaN is false; zero and
    // negative sizes also end up as 1.
    if (!(stored >= 1.0)) return 1.0;  // also NaN
    return std::min(stored, 1024.0);
}

const QColor& SwitcherAppearance::highlightColor() {
    // The lambda runs once, so the palette should be in place before the first call: a later
    // change does not reach this colour. The returned reference stays valid for later callers.
    static const QColor color = [] {
        QColor c = accent();
        c.setAlphaF(0.3f);
        return c;
    }();
    return color;
}

const QColor& SwitcherAppearance::highlightBorderColor() {
    static const QColor color = accent();
    return color;
}

}  // namespace pavlune
