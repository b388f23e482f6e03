// A cheap soft blur for shadows and the captured backdrop.
#pragma once

#include <QImage>

namespace pavlune {

class ImageBlur {
public:
    ImageBlur() = delete;
    // Three box passes approximating a Gaussian of the given blur radius (about two standard deviations,
    // in the image's pixels); the result is premultiplied ARGB.
    static QImage blurred(const QImage& image, double radius);
    // Each factor × factor block averaged into one pixel (premultiplied ARGB); at least one pixel each way.
    static QImage reduced(const QImage& image, int factor);
};

}  // namespace pavlune
