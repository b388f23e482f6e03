// _NET_WM_ICON as a client may set it: width, height, pixels, repeated, in any amounts.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/x11/NetWmIcon.h"

using pavlune::platform::x11::NetWmIcon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint32_t> items(size / 4);
    if (!items.empty()) std::memcpy(items.data(), data, items.size() * 4);
    if (auto icon = NetWmIcon::largest(items)) {
        if (icon->width == 0 || icon->height == 0 || icon->width > NetWmIcon::maxSide ||
            icon->height > NetWmIcon::maxSide) {
            __builtin_trap();
        }
    }
    return 0;
}
