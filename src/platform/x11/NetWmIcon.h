// Decoding _NET_WM_ICON: width, height, then width*height ARGB pixels, repeated per size.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pavlune::platform::x11 {

class NetWmIcon {
public:
    static constexpr std::uint32_t maxSide = 4096;

    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> argb;  // row by row, width*height values

    // The largest complete icon in the property. Reading stops at the first entry whose size
    // is zero, too big, or longer than the data left, so a short or hostile property never
    // reads past its end; nothing when no complete icon precedes that point.
    static std::optional<NetWmIcon> largest(std::span<const std::uint32_t> data);
};

}  // namespace pavlune::platform::x11
