// The panel's background picture, decoded at the size the panel needs; remembers the last request.
#pragma once

#include <QImage>
#include <QSizeF>
#include <cstddef>
#include <optional>
#include <string>

namespace pavlune {

class BackgroundImageCache {
public:
    // Larger files are not read at all: even a very large photograph is well below this.
    static constexpr std::size_t maxFileBytes = 64 * 1024 * 1024;

    // The picture covering `size` points at `scale`, or nothing (empty path, nothing to cover, unreadable file).
    // A failed decode is remembered: the file is tried again only when the path, its time or the size changes.
    std::optional<QImage> image(const std::string& path, QSizeF size, double scale);

    // Decodes straight to the size that just covers pixelW × pixelH, upright by the EXIF orientation.
    static std::optional<QImage> load(const std::string& path, int pixelW, int pixelH);

    const std::optional<std::string>& key() const { return key_; }

private:
    std::optional<std::string> key_;
    std::optional<QImage> image_;
};

}  // namespace pavlune
