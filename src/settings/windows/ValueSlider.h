// A horizontal slider over a range of doubles, with a fixed resolution.
#pragma once

#include <QSlider>
#include <functional>

namespace pavlune {

class ValueSlider : public QSlider {
public:
    // steps: how many positions a unit spans (1 gives whole numbers only).
    ValueSlider(double minimum, double maximum, int steps, QWidget* parent = nullptr);

    double doubleValue() const;
    // Rounds to the nearest position inside the range; reports through onValueChanged like a drag.
    void setDoubleValue(double value);
    double doubleMinimum() const { return minimum_; }
    double doubleMaximum() const { return maximum_; }

    std::function<void(double)> onValueChanged;

private:
    double minimum_;
    double maximum_;
    int steps_;
};

}  // namespace pavlune
