// Background picture: key rules, decode size, EXIF orientation, missing and corrupt files.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>

#include "ui/BackgroundImageCache.h"
#include "ui/core/BackgroundImagePlan.h"
#include "support/TestFifo.h"

namespace pavlune {
namespace {

// A JPEG whose pixels are stored as given, with an EXIF APP1 segment carrying `orientation`.
QByteArray jpegWithOrientation(const QImage& stored, int orientation) {
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    EXPECT_TRUE(writer.write(stored));
    // Big-endian TIFF with one IFD entry: tag 0x0112 (Orientation), SHORT, count 1.
    const char tiff[] = {'M', 'M', 0, 42, 0, 0, 0, 8,                                  // header
                         0, 1,                                                        // one entry
                         0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, static_cast<char>(orientation), 0, 0,  // orientation
                         0, 0, 0, 0};                                                 // no next IFD
    QByteArray payload("Exif\0\0", 6);
    payload.append(tiff, sizeof tiff);
    QByteArray segment("\xFF\xE1", 2);
    const int length = payload.size() + 2;
    segment.append(static_cast<char>(length >> 8)).append(static_cast<char>(length & 0xff)).append(payload);
    jpeg.insert(2, segment);  // right after the start-of-image marker
    return jpeg;
}

// Left half red, right half blue, so a quarter turn is visible.
QImage halves(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixel(x, y, x < width / 2 ? qRgb(220, 20, 20) : qRgb(20, 20, 220));
    return image;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

void setModificationTime(const QString& path, time_t seconds) {
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.toLocal8Bit().constData(), times, 0), 0);
}

TEST(BackgroundImagePlanTest, DecodeSizeCoversTheTargetAndNeverEnlarges) {
    const BackgroundImagePlan::PixelSize target{1792, 496};  // 896 × 248 points at scale 2
    EXPECT_EQ(BackgroundImagePlan::pixelSize({896, 248}, 2), target);
    EXPECT_EQ(BackgroundImagePlan::pixelSize({100.2, 10}, 1.5), (BackgroundImagePlan::PixelSize{151, 15}));
    EXPECT_EQ(BackgroundImagePlan::pixelSize({0, 248}, 2), std::nullopt);
    // Shown as 3000 × 4000: factor 0.5973…, longest side 2390.
    EXPECT_EQ(BackgroundImagePlan::longestSide(4000, 3000, 6, target), 2390);
    // Upright: factor max(0.448, 0.165) → 1792.
    EXPECT_EQ(BackgroundImagePlan::longestSide(4000, 3000, 1, target), 1792);
    EXPECT_EQ(BackgroundImagePlan::longestSide(800, 600, 1, target), 800);  // factor 2.24: not enlarged
    EXPECT_EQ(BackgroundImagePlan::longestSide(0, 600, 1, target), std::nullopt);
}

TEST(BackgroundImagePlanTest, KeyChangesWithPathTimeAndPixelSize) {
    const std::string base = BackgroundImagePlan::requestKey("/p.jpg", 1700000000.25, {1792, 496});
    EXPECT_EQ(base, "/p.jpg|1700000000.25|1792x496");
    EXPECT_NE(BackgroundImagePlan::requestKey("/q.jpg", 1700000000.25, {1792, 496}), base);
    EXPECT_NE(BackgroundImagePlan::requestKey("/p.jpg", 1700000000.5, {1792, 496}), base);
    EXPECT_NE(BackgroundImagePlan::requestKey("/p.jpg", 1700000000.25, {1792, 497}), base);
    EXPECT_EQ(BackgroundImagePlan::modificationTime("/nonexistent/picture.jpg"), 0.0);
}

class BackgroundImageCacheTest : public ::testing::Test {
protected:
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir dir;
    BackgroundImageCache cache;
};

TEST_F(BackgroundImageCacheTest, OrientationSixIsDecodedUprightAtTheReducedSize) {
    const QString file = path("turned.jpg");
    writeFile(file, jpegWithOrientation(halves(400, 300), 6));
    // 90 × 25 points at scale 2 → 180 × 50; shown as 300 × 400, factor 0.6, longest side 240.
    const auto image = cache.image(file.toStdString(), QSizeF(90, 25), 2);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(180, 240));
    // Turned clockwise: the stored left half (red) is now the top half.
    EXPECT_GT(qRed(image->pixel(90, 20)), 150);
    EXPECT_GT(qBlue(image->pixel(90, 220)), 150);
}

TEST_F(BackgroundImageCacheTest, EmptyPathOrNothingToCoverLeavesTheCacheAlone) {
    const QString file = path("plain.jpg");
    writeFile(file, jpegWithOrientation(halves(64, 48), 1));
    ASSERT_TRUE(cache.image(file.toStdString(), QSizeF(32, 24), 1));
    const auto key = cache.key();
    EXPECT_FALSE(cache.image("", QSizeF(32, 24), 1));
    EXPECT_FALSE(cache.image(file.toStdString(), QSizeF(0, 24), 1));
    EXPECT_EQ(cache.key(), key);
}

TEST_F(BackgroundImageCacheTest, MissingFileIsShownOnceCreated) {
    const QString file = path("later.jpg");
    EXPECT_FALSE(cache.image(file.toStdString(), QSizeF(32, 24), 1));
    ASSERT_TRUE(cache.key());
    EXPECT_NE(cache.key()->find("|0|32x24"), std::string::npos) << *cache.key();
    writeFile(file, jpegWithOrientation(halves(64, 48), 1));
    const auto image = cache.image(file.toStdString(), QSizeF(32, 24), 1);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(32, 24));
}

TEST_F(BackgroundImageCacheTest, SameKeyIsNotDecodedAgainAndAFailureIsRemembered) {
    const QString file = path("picture.jpg");
    writeFile(file, "not a picture at all");
    setModificationTime(file, 1'600'000'000);
    EXPECT_FALSE(cache.image(file.toStdString(), QSizeF(32, 24), 1));
    // Repaired behind the cache's back with the same time: still the remembered failure.
    writeFile(file, jpegWithOrientation(halves(64, 48), 1));
    setModificationTime(file, 1'600'000'000);
    EXPECT_FALSE(cache.image(file.toStdString(), QSizeF(32, 24), 1));
    // A new time is a new key.
    setModificationTime(file, 1'600'000'100);
    const auto good = cache.image(file.toStdString(), QSizeF(32, 24), 1);
    ASSERT_TRUE(good);
    // Swapping the contents under the same time keeps serving the first decode.
    writeFile(file, "broken again");
    setModificationTime(file, 1'600'000'100);
    const auto again = cache.image(file.toStdString(), QSizeF(32, 24), 1);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->cacheKey(), good->cacheKey());
    // Another pixel size decodes anew (and now fails).
    EXPECT_FALSE(cache.image(file.toStdString(), QSizeF(32, 24), 2));
}

TEST_F(BackgroundImageCacheTest, TruncatedPictureIsHidden) {
    const QString file = path("cut.jpg");
    const QByteArray whole = jpegWithOrientation(halves(64, 48), 1);
    writeFile(file, whole.left(40));
    EXPECT_FALSE(cache.image(file.toStdString(), QSizeF(32, 24), 1));
}

// The picture path names whatever the user picked or typed into the preferences: a FIFO must not hold the
// main thread, and a file too large to be a picture worth reading is not read.
TEST_F(BackgroundImageCacheTest, FifoDeviceAndOversizedFilesShowNoPicture) {
    test::TestFifo fifo(path("pipe.jpg").toStdString());
    ASSERT_TRUE(fifo.isCreated());
    std::optional<QImage> fromFifo = QImage();
    EXPECT_TRUE(fifo.returnsWithoutWriter([&] { fromFifo = cache.image(fifo.path().string(), QSizeF(32, 24), 1); }))
        << "the picture reader waited on a FIFO";
    EXPECT_FALSE(fromFifo);
    EXPECT_FALSE(cache.image("/dev/zero", QSizeF(32, 24), 1));

    // A real picture followed by a long sparse tail: decodable, but larger than any picture is read.
    const QString huge = path("huge.jpg");
    writeFile(huge, jpegWithOrientation(halves(64, 48), 1));
    ASSERT_TRUE(cache.image(huge.toStdString(), QSizeF(32, 24), 1)) << "the picture itself decodes";
    ASSERT_EQ(::truncate(huge.toLocal8Bit().constData(), BackgroundImageCache::maxFileBytes + 1), 0);
    setModificationTime(huge, 1'600'000'000);
    EXPECT_FALSE(cache.image(huge.toStdString(), QSizeF(32, 24), 1));
}

}  // namespace
}  // namespace pavlune
