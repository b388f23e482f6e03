// Construction and description of the Linux backend's images.
#include "platform/freedesktop/DesktopImage.h"

#include <algorithm>
#include <cctype>

#include "platform/SmallFile.h"

namespace pavlune::platform::freedesktop {

// Builds immutable images of four kinds through static factories, each filling just the fields its
// kind uses. A desktop entry's icon value goes through named, which asks the icon lookup for a
// file and passes the result to file or themeIcon. Unusable pixel data gives the empty image,
// while an empty icon value or an unresolved absolute path gives null, so callers of named have to
// check for it.
std::shared_ptr<const DesktopImage> DesktopImage::empty() { return std::make_shared<DesktopImage>(Kind::empty); }

std::shared_ptr<const DesktopImage> DesktopImage::themeIcon(std::string iconName,
                                                            std::optional<std::string> filePath) {
    auto image = std::make_shared<DesktopImage>(Kind::themeIcon);
    image->iconName_ = std::move(iconName);
    image->filePath_ = std::move(filePath);
    return image;
}

std::shared_ptr<const DesktopImage> DesktopImage::named(const std::string& icon, IconThemeLookup* icons) {
    if (icon.empty()) return nullptr;
    // Without a lookup no path is known: a theme name still yields an image, an absolute path
    // yields null.
    const auto path = icons ? icons->resolve(icon) : std::nullopt;
    if (icon.front() == '/') return path ? file(*path) : nullptr;
    return themeIcon(icon, path);
}

std::shared_ptr<const DesktopImage> DesktopImage::file(std::string path) {
    auto image = std::make_shared<DesktopImage>(Kind::file);
    image->filePath_ = std::move(path);
    return image;
}

std::shared_ptr<const DesktopImage> DesktopImage::pixels(Size size, std::vector<std::uint32_t> argb) {
    // The product is taken in 64 bits; in 32 bits 65536 x 65536 would wrap to 0. A 2 x 2 image
    // needs exactly 4 pixels.
    if (std::uint64_t{size.width} * size.height != argb.size() || argb.empty()) return empty();
    auto image = std::make_shared<DesktopImage>(Kind::pixels);
    image->size_ = size;
    image->argb_ = std::move(argb);
    return image;
}

bool DesktopImage::looksLikeImageFile(const std::string& path) {
    const std::string head = SmallFile::readPrefix(path, 512).bytes();
    auto starts = [&](std::string_view magic) { return head.compare(0, magic.size(), magic) == 0; };
    // Signatures containing a zero byte carry an explicit length, since a plain literal would end
    // at the first zero.
    if (starts("\x89PNG\r\n\x1a\n") || starts("\xff\xd8\xff") || starts("GIF87a") || starts("GIF89a") ||
        starts("BM") || starts(std::string_view("\0\0\1\0", 4)) || starts("icns") || starts("II*") ||
        starts(std::string_view("MM\0*", 4)) || starts("/* XPM */")) {
        return true;
    }
    // RIFF is a container also used for sound and video; bytes 8 to 11 name the content. The size
    // check keeps compare from throwing on a short file.
    if (starts("RIFF") && head.size() >= 12 && head.compare(8, 4, "WEBP") == 0) return true;
    std::string lower = head;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // An SVG may open with an XML declaration or comments, so the tag is accepted anywhere in the
    // bytes read, in either case.
    return lower.find("<svg") != std::string::npos;
}

std::string DesktopImage::description() const {
    switch (kind_) {
        case Kind::empty: return "empty";
        // Gives "icon:firefox (/path/firefox.png)", or just "icon:firefox" when no file was found.
        case Kind::themeIcon: return "icon:" + iconName_.value_or("") + (filePath_ ? " (" + *filePath_ + ")" : "");
        case Kind::file: return filePath_.value_or("");
        case Kind::pixels: return "pixels " + std::to_string(size_.width) + "x" + std::to_string(size_.height);
    }
    return "empty";
}

}  // namespace pavlune::platform::freedesktop
