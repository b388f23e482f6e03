// Pixel arithmetic of an icon raster: its side and where the icon sits inside it.
#pragma once

#include "ui/core/PanelRect.h"

namespace pavlune {

class RasterGeometry {
public:
    // point size × scale, rounded half away from zero, at least one pixel.
    static int side(double pointSize, double scale);
    // The image fitted into the square with its aspect ratio kept and centred (y measured from the bottom).
    static PanelRect fitted(int side, double imageWidth, double imageHeight);
};

}  // namespace pavlune
