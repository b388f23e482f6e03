// Bounds-checked choice of the largest icon in a _NET_WM_ICON property.
#include "platform/x11/NetWmIcon.h"

namespace pavlune::platform::x11 {

// Walks the property entry by entry, noting where the largest icon lies, and copies pixels once at
// the end, so the result owns its data. For {1, 1, p, 2, 2, a, b, c, d} it returns the 2x2 icon
// starting at index 5.
std::optional<NetWmIcon> NetWmIcon::largest(std::span<const std::uint32_t> data) {
    std::size_t bestAt = 0;
    std::uint64_t bestArea = 0;
    std::uint32_t bestW = 0, bestH = 0;
    std::size_t at = 0;
    while (data.size() - at >= 2) {
        std::uint32_t w = data[at], h = data[at + 1];
        if (w == 0 || h == 0 || w > maxSide || h > maxSide) break;
        std::uint64_t area = std::uint64_t{w} * h;
        // Passing this keeps at within the data, so the unsigned subtraction in the loop condition
        // cannot wrap.
        if (area > data.size() - at - 2) break;
        if (area > bestArea) {
            bestArea = area;
            bestAt = at + 2;
            bestW = w;
            bestH = h;
        }
        at += 2 + static_cast<std::size_t>(area);
    }
    if (bestArea == 0) return std::nullopt;
    NetWmIcon icon;
    icon.width = bestW;
    icon.height = bestH;
    auto pixels = data.subspan(bestAt, static_cast<std::size_t>(bestArea));
    icon.argb.assign(pixels.begin(), pixels.end());
    return icon;
}

}  // namespace pavlune::platform::x11
