// Reducing a window's pixels to a picture: the box filter, the proportions, and sizes the data cannot hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/freedesktop/DesktopImage.h"
#include "platform/x11/X11WindowPictures.h"

namespace pavlune::platform::x11 {
namespace {

using freedesktop::DesktopImage;

std::vector<std::uint8_t> bgrx(int width, int height, int stride, std::uint32_t (*colour)(int x, int y)) {
    std::vector<std::uint8_t> data(static_cast<std::size_t>(stride) * height, 0xEE);  // padding shows if read
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t rgb = colour(x, y);
            auto* p = &data[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4];
            p[0] = rgb & 0xFF;
            p[1] = (rgb >> 8) & 0xFF;
            p[2] = (rgb >> 16) & 0xFF;
            p[3] = 0x12;  // X leaves it undefined at depth 24
        }
    }
    return data;
}

const DesktopImage* pixels(const ImageRef& image) { return dynamic_cast<const DesktopImage*>(image.get()); }

TEST(X11WindowPicturesTest, PixelsAreAveragedIntoAPictureThatKeepsTheProportions) {
    // Left half red, right half blue, 400 × 200 with padded rows, into at most 100 × 100: 100 × 50, opaque.
    auto data = bgrx(400, 200, 400 * 4 + 16, [](int x, int) -> std::uint32_t { return x < 200 ? 0xFF0000 : 0x0000FF; });
    auto picture = X11WindowPictures::reduce(data.data(), data.size(), 400, 200, 400 * 4 + 16, false, 100, 100);
    const auto* image = pixels(picture);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size().width, 100u);
    EXPECT_EQ(image->size().height, 50u);
    EXPECT_EQ(image->argbPixels().front(), 0xFFFF0000u);
    EXPECT_EQ(image->argbPixels()[99], 0xFF0000FFu);
    // A box across a sharp edge is the mean of both sides.
    auto stripes = bgrx(2, 2, 8, [](int x, int) -> std::uint32_t { return x == 0 ? 0xFFFFFF : 0x000000; });
    const auto greyPicture = X11WindowPictures::reduce(stripes.data(), stripes.size(), 2, 2, 8, false, 1, 1);
    const auto* grey = pixels(greyPicture);
    ASSERT_TRUE(grey);
    EXPECT_EQ(grey->argbPixels(), (std::vector<std::uint32_t>{0xFF7F7F7Fu}));
    // Smaller than the size asked for: kept as it is, never enlarged.
    const auto smallPicture = X11WindowPictures::reduce(stripes.data(), stripes.size(), 2, 2, 8, false, 100, 100);
    const auto* small = pixels(smallPicture);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->size().width, 2u);
}

TEST(X11WindowPicturesTest, SizesTheDataCannotHoldGiveNoPicture) {
    auto data = bgrx(10, 10, 40, [](int, int) -> std::uint32_t { return 0x808080; });
    struct Case {
        const char* name;
        std::size_t length;
        int width, height, stride, maxWidth, maxHeight;
    };
    const Case cases[] = {
        {"rows past the end", data.size() - 1, 10, 10, 40, 5, 5},
        {"a stride shorter than a row", data.size(), 10, 10, 36, 5, 5},
        {"no width", data.size(), 0, 10, 40, 5, 5},
        {"a negative height", data.size(), 10, -1, 40, 5, 5},
        {"nothing asked for", data.size(), 10, 10, 40, 0, 5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(X11WindowPictures::reduce(data.data(), c.length, c.width, c.height, c.stride, false, c.maxWidth,
                                            c.maxHeight),
                  nullptr)
            << c.name;
    }
    EXPECT_EQ(X11WindowPictures::reduce(nullptr, 0, 10, 10, 40, false, 5, 5), nullptr);
}

}  // namespace
}  // namespace pavlune::platform::x11
