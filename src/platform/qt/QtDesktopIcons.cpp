// Desktop images to Qt icons: a theme icon's file (or the theme lookup), an image file, or ARGB window pixels.
#include "platform/qt/QtDesktopIcons.h"

#include <QBuffer>
#include <QByteArray>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QPixmap>

#include "platform/SmallFile.h"
#include "platform/freedesktop/DesktopImage.h"

namespace pavlune::platform::qt {

namespace {


// Icon files are small; a larger file under an icon's name is not read at all.
constexpr std::size_t maxIconFileBytes = 8 * 1024 * 1024;
// A vector icon is drawn once, at the largest size a cell asks for (128 points at scale 2).
constexpr int vectorIconPixels = 256;
// Enough for every size an .ico or .icns holds; an animation's later frames add nothing.
constexpr int maxImagesPerFile = 32;

// Read through the careful small-file reader (never waiting on a FIFO, never reading a device) and decoded
// from memory, so nothing opens the path again behind that check.
std::optional<QIcon> iconFromFile(const std::string& path) {
    const auto bytes = platform::SmallFile::read(path, maxIconFileBytes).takeBytes();
    if (!bytes) return std::nullopt;
    QByteArray data = QByteArray::fromRawData(bytes->data(), static_cast<qsizetype>(bytes->size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, QFileInfo(QString::fromStdString(path)).suffix().toLower().toLatin1());
    QIcon icon;
    const QByteArray format = reader.format();
    if (format == "svg" || format == "svgz") {
        QSize size = reader.size();
        if (!size.isValid() || size.isEmpty()) size = QSize(vectorIconPixels, vectorIconPixels);
        reader.setScaledSize(size.scaled(vectorIconPixels, vectorIconPixels, Qt::KeepAspectRatio));
        const QImage image = reader.read();
        if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
    } else {
        for (int index = 0; index < maxImagesPerFile; ++index) {
            const QImage image = reader.read();
            if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
            if (!reader.jumpToNextImage()) break;
        }
    }
    if (icon.isNull()) return std::nullopt;
    return icon;
}

std::optional<QIcon> iconFromPixels(const freedesktop::DesktopImage& image) {
    const auto size = image.size();
    const auto& argb = image.argbPixels();
    if (size.width == 0 || size.height == 0 ||
        argb.size() != static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height))
        return std::nullopt;
    QImage pixels(static_cast<int>(size.width), static_cast<int>(size.height), QImage::Format_ARGB32);
    for (std::uint32_t y = 0; y < size.height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(pixels.scanLine(static_cast<int>(y)));
        for (std::uint32_t x = 0; x < size.width; ++x) line[x] = argb[y * size.width + x];
    }
    return QIcon(QPixmap::fromImage(pixels));
}

}  // namespace

std::optional<QIcon> QtDesktopIcons::icon(const platform::Image& image) {
    const auto* desktop = dynamic_cast<const freedesktop::DesktopImage*>(&image);
    if (!desktop) return std::nullopt;
    switch (desktop->kind()) {
    case freedesktop::DesktopImage::Kind::empty: return std::nullopt;
    case freedesktop::DesktopImage::Kind::file:
        return desktop->filePath() ? iconFromFile(*desktop->filePath()) : std::nullopt;
    case freedesktop::DesktopImage::Kind::themeIcon: {
        if (desktop->filePath())
            if (auto icon = iconFromFile(*desktop->filePath())) return icon;
        if (!desktop->iconName()) return std::nullopt;
        QIcon themed = QIcon::fromTheme(QString::fromStdString(*desktop->iconName()));
        if (themed.isNull()) return std::nullopt;
        return themed;
    }
    case freedesktop::DesktopImage::Kind::pixels: return iconFromPixels(*desktop);
    }
    return std::nullopt;
}

}  // namespace pavlune::platform::qt
