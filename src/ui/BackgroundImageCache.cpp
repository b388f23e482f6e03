// The panel's background picture cache.
#include "ui/BackgroundImageCache.h"

#include <QBuffer>
#include <QByteArray>
#include <QFileInfo>
#include <QImageIOHandler>
#include <QImageReader>
#include <QString>
#include <cmath>

#include "platform/SmallFile.h"
#include "ui/core/BackgroundImagePlan.h"

namespace pavlune {

std::optional<QImage> BackgroundImageCache::image(const std::string& path, QSizeF size, double scale) {
    if (path.empty()) return std::nullopt;
    const auto pixels = BackgroundImagePlan::pixelSize({size.width(), size.height()}, scale);
    if (!pixels) return std::nullopt;
    const double time = BackgroundImagePlan::modificationTime(path);
    const std::string request = BackgroundImagePlan::requestKey(path, time, *pixels);
    if (key_ == request) return image_;
    key_ = request;
    image_ = load(path, pixels->width, pixels->height);
    return image_;
}

std::optional<QImage> BackgroundImageCache::load(const std::string& path, int pixelW, int pixelH) {
    // The path is whatever the preferences say: only a regular file of sensible size is read, and never
    // by an open that could wait (a FIFO) or read without end (a device).
    const auto bytes = platform::SmallFile::read(path, maxFileBytes).takeBytes();
    if (!bytes) return std::nullopt;
    QByteArray data = QByteArray::fromRawData(bytes->data(), static_cast<qsizetype>(bytes->size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    // The file name's suffix is a hint as it would be for a file; the contents decide when it is wrong.
    QImageReader reader(&buffer, QFileInfo(QString::fromStdString(path)).suffix().toLower().toLatin1());
    reader.setAutoTransform(true);
    const QSize stored = reader.size();  // as stored, before the orientation is applied
    if (!stored.isValid() || stored.width() <= 0 || stored.height() <= 0) return std::nullopt;
    const bool quarterTurn = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    const auto longest = BackgroundImagePlan::longestSide(stored.width(), stored.height(), quarterTurn ? 6 : 1,
                                                          {pixelW, pixelH});
    if (!longest) return std::nullopt;
    const double factor = static_cast<double>(*longest) / std::max(stored.width(), stored.height());
    if (factor < 1.0) {
        reader.setScaledSize(QSize(std::max(1, static_cast<int>(std::lround(stored.width() * factor))),
                                   std::max(1, static_cast<int>(std::lround(stored.height() * factor)))));
    }
    QImage decoded = reader.read();
    if (decoded.isNull()) return std::nullopt;
    return decoded;
}

}  // namespace pavlune
