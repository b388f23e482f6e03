// Pixel arithmetic of an icon raster.
#include "ui/core/RasterGeometry.h"

#include <algorithm>
#include <cmath>

namespace pavlune {

// Sizes a square raster in whole pixels, between 1 and 16384, and places an image centred inside
// such a square.
int RasterGeometry::side(double pointSize, double scale) {
    const double pixels = std::round(pointSize * scale);
    if (!(pixels >= 1.0)) return 1;  // also NaN
    return static_cast<int>(std::min(pixels, 16384.0));
}

PanelRect RasterGeometry::fitted(int side, double imageWidth, double imageHeight) {
    const double s = side;
    // The smaller ratio keeps both sides inside: 512x256 in a side of 128 becomes 128x64 with y at
    // 32. Smaller images are enlarged the same way.
    const double factor = (imageWidth > 0 && imageHeight > 0) ? std::min(s / imageWidth, s / imageHeight) : 1.0;
    const double w = imageWidth > 0 ? imageWidth * factor : s;
    const double h = imageHeight > 0 ? imageHeight * factor : s;
    return {(s - w) * 0.5, (s - h) * 0.5, w, h};
}

}  // namespace pavlune
