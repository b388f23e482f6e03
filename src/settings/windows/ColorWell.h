// A colour swatch button that opens a colour dialog.
#pragma once

#include <QColor>
#include <QPushButton>
#include <functional>

namespace pavlune {

class ColorWell : public QPushButton {
public:
    explicit ColorWell(QWidget* parent = nullptr);

    QColor color() const { return color_; }
    // Shows the colour and reports it through onColorChanged when it differs, as a pick would.
    void setColor(const QColor& color);
    // Sets the colour without reporting it.
    void showColor(const QColor& color);

    std::function<void(const QColor&)> onColorChanged;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void chooseColor();
    QColor color_ = Qt::black;
};

}  // namespace pavlune
