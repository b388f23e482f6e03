// Cache key and decode size of the panel's background picture, free of any image library.
#pragma once

#include <optional>
#include <string>

#include "ui/core/PanelRect.h"

namespace pavlune {

class BackgroundImagePlan {
public:
    struct PixelSize {
        int width = 0;
        int height = 0;
        bool operator==(const PixelSize&) const = default;
    };

    // The pixels that cover `size` points at `scale`; nothing when there is nothing to cover.
    static std::optional<PixelSize> pixelSize(PanelSize size, double scale);
    // The file's modification time in seconds since 1970 with fraction; 0 when it cannot be read.
    static double modificationTime(const std::string& path);
    // path|time|WxH — a change in any part means a new decode.
    static std::string requestKey(const std::string& path, double modificationTime, PixelSize pixels);
    // The longest side to decode to: the picture as displayed (orientations 5…8 are turned a quarter) just
    // covers the target; never enlarged. Nothing for a picture without a positive size.
    static std::optional<int> longestSide(int storedWidth, int storedHeight, int orientation, PixelSize target);
};

}  // namespace pavlune
