// Desktop images to Qt icons: a theme icon's file (or the theme lookup), an image file, or ARGB window pixels.
#include "app/entry/QtDesktopIcons.h"

#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include "platform/linux/DesktopImage.h"
#include "ui/QtImage.h"

namespace pavlune {

namespace {

using platform::linux_::DesktopImage;

// Converts a desktop image to a QIcon according to its kind, once install has registered the
// resolver with QtImage. The helpers answer nothing when they get no usable picture, which lets a
// theme icon go on from its file to a lookup by name. A file counts as usable if the icon reports
// sizes or the image decodes, because a QIcon made from an unreadable file need not be null.
std::optional<QIcon> iconFromFile(const std::string& path) {
    const QString file = QString::fromStdString(path);
    if (!QFileInfo(file).isFile()) return std::nullopt;
    QIcon icon(file);
    if (icon.availableSizes().isEmpty() && QImage(file).isNull()) return std::nullopt;
    return icon;
}

std::optional<QIcon> iconFromPixels(const DesktopImage& image) {
    const auto size = image.size();
    const auto& argb = image.argbPixels();
    // The loop below reads one value per pixel, so a 48 by 48 image must bring exactly 2304
    // values; with fewer it would read past the end.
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

std::optional<QIcon> resolve(const platform::Image& image) {
    // An image of another type gives a null pointer here and is answered with nothing.
    const auto* desktop = dynamic_cast<const DesktopImage*>(&image);
    if (!desktop) return std::nullopt;
    switch (desktop->kind()) {
    case DesktopImage::Kind::empty: return std::nullopt;
    case DesktopImage::Kind::file:
        return desktop->filePath() ? iconFromFile(*desktop->filePath()) : std::nullopt;
    case DesktopImage::Kind::themeIcon: {
        if (desktop->filePath())
            if (auto icon = iconFromFile(*desktop->filePath())) return icon;
        if (!desktop->iconName()) return std::nullopt;
        QIcon themed = QIcon::fromTheme(QString::fromStdString(*desktop->iconName()));
        // The lookup returns a null icon for a name it cannot find.
        if (themed.isNull()) return std::nullopt;
        return themed;
    }
    case DesktopImage::Kind::pixels: return iconFromPixels(*desktop);
    }
    return std::nullopt;
}

}  // namespace

void QtDesktopIcons::install() { QtImage::setResolver(resolve); }

}  // namespace pavlune
