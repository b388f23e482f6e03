// Icon rasters: one per icon, size and scale; rendered once; released with the icon.
#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include "UiFixture.h"
#include "ui/IconRasterCache.h"

namespace pavlune {
namespace {

// An image that is not one of the Qt kind, so the cache has no icon to draw from it directly.
class SimImage : public platform::Image {
public:
    std::string description() const override { return "sim"; }
    bool isEmpty() const override { return false; }
};

// Each test gets its own cache, so the render and entry counts start from zero.
class IconRasterCacheTest : public test::UiFixture {
protected:
    IconRasterCache cache;
};

TEST_F(IconRasterCacheTest, TwoScalesGiveTwoRastersAndARepeatRendersNothing) {
    const auto icon = solidIcon(Qt::red);
    const auto retina = cache.image(icon, 64, 2);
    const auto plain = cache.image(icon, 64, 1);
    ASSERT_TRUE(retina && plain);
    EXPECT_EQ(retina->size(), QSize(128, 128));
    EXPECT_EQ(retina->devicePixelRatio(), 2.0);
    EXPECT_EQ(plain->size(), QSize(64, 64));
    EXPECT_EQ(cache.renderCount(), 2u);
    const auto again = cache.image(icon, 64, 2);
    EXPECT_EQ(cache.renderCount(), 2u);
    // Equal cache keys mean that both images share the same pixel data, so the repeat returned the
    // stored raster and not an equal copy.
    EXPECT_EQ(again->cacheKey(), retina->cacheKey());
    EXPECT_EQ(qRed(retina->pixel(64, 64)), 255);
}

// Changing the icon size again and again must not pile up rasters of sizes no longer shown.
TEST_F(IconRasterCacheTest, AnIconKeepsOnlyItsMostRecentlyUsedRasters) {
    const auto icon = solidIcon(Qt::red);
    cache.image(icon, 64, 1);
    cache.image(icon, 64, 2);
    // A hit must also refresh the order of use. Without that, the 1× raster would count as the
    // oldest.
    cache.image(icon, 64, 1);  // used again: the 2× raster is now the older one
    for (double size : {72.0, 80.0, 96.0}) cache.image(icon, size, 1);
    EXPECT_EQ(cache.rasterCount(), IconRasterCache::rastersPerIcon);
    const auto renders = cache.renderCount();
    // The two hits come before the evicted raster is asked for, because rendering that one again
    // could push out another and blur the count.
    cache.image(icon, 96, 1);
    cache.image(icon, 80, 1);
    EXPECT_EQ(cache.renderCount(), renders) << "the two most recent are kept";
    cache.image(icon, 64, 2);
    EXPECT_EQ(cache.renderCount(), renders + 1) << "an evicted one is rendered again";
}

TEST_F(IconRasterCacheTest, SubPixelSizesStillGiveOnePixel) {
    const auto icon = solidIcon(Qt::blue);
    EXPECT_EQ(cache.image(icon, 0.7, 2)->size(), QSize(1, 1));
    EXPECT_EQ(cache.image(icon, 0.2, 1)->size(), QSize(1, 1));
}

// At 32 points and scale 2 the square is 64 pixels wide. The 200 × 100 icon becomes 64 × 32, which
// leaves 16 clear rows above and 16 below, so rows 2 and 61 lie in the bands and row 32 in the
// icon.
TEST_F(IconRasterCacheTest, AWideIconIsFittedAndCentredWithTransparentBands) {
    const auto wide = solidIcon(Qt::green, {200, 100});
    const auto raster = cache.image(wide, 32, 2);
    ASSERT_TRUE(raster);
    EXPECT_EQ(qAlpha(raster->pixel(32, 2)), 0);    // band above
    EXPECT_EQ(qAlpha(raster->pixel(32, 32)), 255);  // the icon
    EXPECT_EQ(qAlpha(raster->pixel(32, 61)), 0);   // band below
}

TEST_F(IconRasterCacheTest, EntriesGoWithTheIconAndNeverServeAnotherIcon) {
    auto icon = solidIcon(Qt::red);
    ASSERT_TRUE(cache.image(icon, 64, 1));
    EXPECT_EQ(cache.entryCount(), 1u);
    // Drops the last reference. The entry must vanish at once, so the cache may not keep the icon
    // alive itself. A later icon can be allocated at the same address, and a leftover entry found
    // by address would then show red for the blue icon.
    icon.reset();
    EXPECT_EQ(cache.entryCount(), 0u);
    const auto next = solidIcon(Qt::blue);
    const auto raster = cache.image(next, 64, 1);
    EXPECT_EQ(qBlue(raster->pixel(10, 10)), 255);
}

// The placeholder is opaque in the middle but leaves the corner clear. A null image is a different
// case and gives no raster at all.
TEST_F(IconRasterCacheTest, ImagesOfOtherKindsGetANeutralPlaceholder) {
    const platform::ImageRef sim = std::make_shared<const SimImage>();
    const auto raster = cache.image(sim, 64, 1);
    ASSERT_TRUE(raster);
    const QColor centre = raster->pixelColor(32, 32);
    EXPECT_EQ(centre.alpha(), 255);
    EXPECT_LT(std::abs(centre.red() - centre.blue()), 16);  // grey
    EXPECT_EQ(qAlpha(raster->pixel(0, 0)), 0);
    EXPECT_FALSE(cache.image(nullptr, 64, 1));
}

TEST_F(IconRasterCacheTest, AnInstalledResolverDrawsOtherKinds) {
    QImage green(32, 32, QImage::Format_ARGB32_Premultiplied);
    green.fill(Qt::green);
    QtImage::setResolver([&](const platform::Image&) { return std::optional<QIcon>(QIcon(QPixmap::fromImage(green))); });
    const platform::ImageRef sim = std::make_shared<const SimImage>();
    const auto raster = cache.image(sim, 64, 1);
    // The resolver is shared by the whole process and captures the local picture by reference. It
    // is removed before the assertion below, which may leave the test early and would otherwise
    // let later tests call it with a dangling reference.
    QtImage::setResolver(nullptr);
    ASSERT_TRUE(raster);
    EXPECT_EQ(raster->pixelColor(32, 32), QColor(Qt::green));  // scaled up to fill the square
    // A pixel next to the corner shows that the 32-pixel picture was enlarged to all 64 pixels and
    // not just centred.
    EXPECT_EQ(raster->pixelColor(1, 1), QColor(Qt::green));
}

}  // namespace
}  // namespace pavlune
