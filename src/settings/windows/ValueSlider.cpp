// Double-valued slider on top of QSlider's integer positions.
#include "settings/windows/ValueSlider.h"

#include <algorithm>
#include <cmath>

namespace pavlune {

ValueSlider::ValueSlider(double minimum, double maximum, int steps, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), minimum_(minimum), maximum_(maximum), steps_(steps) {
    setRange(static_cast<int>(std::lround(minimum * steps)), static_cast<int>(std::lround(maximum * steps)));
    // Keys move by a whole unit on wide ranges (pixels, columns) and by a hundredth on fractions.
    int keyStep = maximum - minimum >= 10 ? steps : std::max(1, steps / 100);
    setSingleStep(keyStep);
    setPageStep(keyStep * 10);
    connect(this, &QSlider::valueChanged, this, [this](int) {
        if (onValueChanged) onValueChanged(doubleValue());
    });
}

double ValueSlider::doubleValue() const { return static_cast<double>(value()) / steps_; }

void ValueSlider::setDoubleValue(double value) {
    if (std::isnan(value)) value = minimum_;
    setValue(static_cast<int>(std::lround(std::clamp(value, minimum_, maximum_) * steps_)));
}

}  // namespace pavlune
