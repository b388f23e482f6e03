// Points, sizes and rectangles of the switcher panel, with the origin at the bottom left and y growing upwards.
#pragma once

namespace pavlune {

struct PanelPoint {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const PanelPoint&) const = default;
};

struct PanelSize {
    double width = 0.0;
    double height = 0.0;
    bool operator==(const PanelSize&) const = default;
};

struct PanelRect {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;

    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midX() const { return x + width * 0.5; }
    double midY() const { return y + height * 0.5; }
    // Half-open: the left and bottom edges belong to the rectangle, the right and top edges do not.
    bool contains(PanelPoint p) const { return p.x >= x && p.x < maxX() && p.y >= y && p.y < maxY(); }
    // The smallest rectangle holding both.
    PanelRect united(const PanelRect& other) const;
    PanelRect insetBy(double dx, double dy) const { return {x + dx, y + dy, width - 2 * dx, height - 2 * dy}; }
    bool operator==(const PanelRect&) const = default;
};

inline PanelRect PanelRect::united(const PanelRect& other) const {
    const double left = x < other.x ? x : other.x;
    const double bottom = y < other.y ? y : other.y;
    const double right = maxX() > other.maxX() ? maxX() : other.maxX();
    const double top = maxY() > other.maxY() ? maxY() : other.maxY();
    return {left, bottom, right - left, top - bottom};
}

}  // namespace pavlune
