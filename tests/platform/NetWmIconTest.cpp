// Choosing the largest _NET_WM_ICON entry without ever reading past the property's end.
#include <gtest/gtest.h>

#include <limits>

#include "platform/x11/NetWmIcon.h"

namespace pavlune::platform::x11 {
namespace {

// Builds icon properties in the _NET_WM_ICON layout, width and height followed by width times
// height pixels, and checks which entry NetWmIcon::largest() picks. Properties with several icons
// are joined with operator+, and each icon's fill value shows which one was copied. Malformed
// properties must give no icon, or the best one found before the damage.
std::vector<std::uint32_t> icon(std::uint32_t w, std::uint32_t h, std::uint32_t fill) {
    std::vector<std::uint32_t> data{w, h};
    data.insert(data.end(), std::size_t{w} * h, fill);
    return data;
}

std::vector<std::uint32_t> operator+(std::vector<std::uint32_t> a, const std::vector<std::uint32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(NetWmIconTest, PicksTheLargestWholeIcon) {
    // The largest icon stands in the middle, so picking simply the first or the last entry would
    // fail.
    auto data = icon(16, 16, 0xff000001) + icon(48, 48, 0xff000003) + icon(32, 32, 0xff000002);
    auto best = NetWmIcon::largest(data);
    ASSERT_TRUE(best);
    EXPECT_EQ(best->width, 48u);
    EXPECT_EQ(best->height, 48u);
    ASSERT_EQ(best->argb.size(), 48u * 48u);
    EXPECT_EQ(best->argb.front(), 0xff000003u);
    EXPECT_EQ(best->argb.back(), 0xff000003u);
}

TEST(NetWmIconTest, HostileOrShortPropertiesYieldNoIconOrOnlyTheValidPrefix) {
    const auto max = std::numeric_limits<std::uint32_t>::max();
    // For the overflow row, 0x10000 times 0x10000 is 2^32, which wraps to 0 in 32 bits and would
    // seem to fit the three remaining values. In the row with the zero size, reading stops there:
    // the 9x9 icon behind it is ignored and the 2x2 one is returned.
    struct Case {
        const char* what;
        std::vector<std::uint32_t> data;
        std::optional<std::uint32_t> expectedWidth;
    } cases[] = {
        {"empty", {}, std::nullopt},
        {"only a width", {16}, std::nullopt},
        {"size without pixels", {16, 16}, std::nullopt},
        {"claims more pixels than present", {1000, 1000, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, std::nullopt},
        {"one pixel short", [] { auto d = icon(4, 4, 7); d.pop_back(); return d; }(), std::nullopt},
        {"area overflows 32 bits", {0x10000, 0x10000, 1, 2, 3}, std::nullopt},
        {"huge sides", {max, max, 1}, std::nullopt},
        {"zero width", {0, 5, 1, 2, 3, 4, 5}, std::nullopt},
        {"valid then truncated", icon(8, 8, 1) + std::vector<std::uint32_t>{64, 64, 1, 2}, 8u},
        {"valid then zero size", icon(2, 2, 1) + std::vector<std::uint32_t>{0, 0} + icon(9, 9, 1), 2u},
        {"exact fit", icon(3, 5, 9), 3u},
    };
    for (const auto& c : cases) {
        auto best = NetWmIcon::largest(c.data);
        if (!c.expectedWidth) {
            EXPECT_FALSE(best) << c.what;
        } else {
            ASSERT_TRUE(best) << c.what;
            EXPECT_EQ(best->width, *c.expectedWidth) << c.what;
            // The pixel count must match the reported size, or a caller that walks width times
            // height would run past the end.
            EXPECT_EQ(best->argb.size(), std::size_t{best->width} * best->height) << c.what;
        }
    }
}

}  // namespace
}  // namespace pavlune::platform::x11
