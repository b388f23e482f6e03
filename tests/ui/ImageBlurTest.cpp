// The backdrop's reduction and blur keep colours and alpha where they should be.
#include <gtest/gtest.h>

#include <QImage>

#include "ui/ImageBlur.h"

namespace pavlune {
namespace {

// Two 2 × 2 blocks, one mixed and one flat, are reduced by 2 to two pixels, so both the
// per-channel averaging and the separation between neighbouring blocks show in exact values.
TEST(ImageBlurTest, ReductionAveragesEveryChannelOfEachBlock) {
    QImage image(4, 2, QImage::Format_ARGB32_Premultiplied);
    image.setPixel(0, 0, qRgba(255, 0, 0, 255));
    image.setPixel(1, 0, qRgba(0, 0, 255, 255));
    image.setPixel(0, 1, qRgba(0, 0, 0, 0));
    // Green totals 255 over four pixels, 63.75, so the expected 64 also catches an average that
    // truncates.
    image.setPixel(1, 1, qRgba(1, 255, 1, 255));
    for (int x = 2; x < 4; ++x)
        for (int y = 0; y < 2; ++y) image.setPixel(x, y, qRgba(10, 20, 30, 255));
    const QImage small = ImageBlur::reduced(image, 2);
    ASSERT_EQ(small.size(), QSize(2, 1));
    EXPECT_EQ(small.pixel(0, 0), qRgba(64, 64, 64, 191));  // (255+0+0+1)/4 rounded, alpha 765/4
    EXPECT_EQ(small.pixel(1, 0), qRgba(10, 20, 30, 255));
}

TEST(ImageBlurTest, BlurKeepsAUniformImageAndSpreadsAnEdge) {
    QImage uniform(20, 10, QImage::Format_ARGB32_Premultiplied);
    uniform.fill(qRgba(40, 80, 120, 255));
    const QImage same = ImageBlur::blurred(uniform, 6);
    // Opposite corners are checked because darkness or transparency drawn in from outside the
    // image would show there first.
    EXPECT_EQ(same.pixel(0, 0), qRgba(40, 80, 120, 255));
    EXPECT_EQ(same.pixel(19, 9), qRgba(40, 80, 120, 255));

    QImage edge(20, 1, QImage::Format_ARGB32_Premultiplied);
    for (int x = 0; x < 20; ++x) edge.setPixel(x, 0, x < 10 ? qRgba(0, 0, 0, 255) : qRgba(255, 255, 255, 255));
    const QImage soft = ImageBlur::blurred(edge, 6);
    EXPECT_GT(qRed(soft.pixel(9, 0)), 0);
    EXPECT_LT(qRed(soft.pixel(10, 0)), 255);
    // Ten pixels from the nearest white one, the far end must stay black.
    EXPECT_EQ(qRed(soft.pixel(0, 0)), 0);
}

}  // namespace
}  // namespace pavlune
