// Colour swatch button with a colour dialog that allows transparency (which the store drops).
#include "settings/windows/ColorWell.h"

#include <QColorDialog>
#include <QPainter>

namespace pavlune {

ColorWell::ColorWell(QWidget* parent) : QPushButton(parent) {
    connect(this, &QPushButton::clicked, this, [this] { chooseColor(); });
}

void ColorWell::showColor(const QColor& color) {
    color_ = color;
    update();
}

void ColorWell::setColor(const QColor& color) {
    if (!color.isValid() || color == color_) return;
    showColor(color);
    if (onColorChanged) onColorChanged(color_);
}

void ColorWell::chooseColor() {
    auto chosen = QColorDialog::getColor(color_, window(), QString(), QColorDialog::ShowAlphaChannel);
    if (chosen.isValid()) setColor(chosen);
}

void ColorWell::paintEvent(QPaintEvent* event) {
    QPushButton::paintEvent(event);
    QPainter painter(this);
    auto swatch = rect().adjusted(6, 5, -6, -5);
    // A checkerboard behind the swatch makes transparency visible.
    painter.fillRect(swatch, Qt::white);
    painter.fillRect(swatch, QBrush(Qt::lightGray, Qt::Dense4Pattern));
    painter.fillRect(swatch, color_);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(swatch.adjusted(0, 0, -1, -1));
}

}  // namespace pavlune
