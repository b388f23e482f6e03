// The Linux backend's image: a theme icon (name and the file found for it), an image file,
// or ARGB pixels taken from a window; the views decide how to draw each.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Image.h"
#include "platform/freedesktop/IconThemeLookup.h"

namespace pavlune::platform::freedesktop {

class DesktopImage : public Image {
public:
    enum class Kind { empty, themeIcon, file, pixels };
    struct Size {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };

    static std::shared_ptr<const DesktopImage> empty();
    // `filePath` is the file found for the name, when one was.
    static std::shared_ptr<const DesktopImage> themeIcon(std::string iconName, std::optional<std::string> filePath);
    static std::shared_ptr<const DesktopImage> file(std::string path);
    // A desktop entry's Icon= value (a theme name or an absolute path) as `icons` resolves it; a name the lookup
    // does not find is still handed on (a theme it does not know may have it); nothing for a missing file.
    static std::shared_ptr<const DesktopImage> named(const std::string& icon, IconThemeLookup* icons);
    // `argb` holds width*height pixels, 0xAARRGGBB, not premultiplied.
    static std::shared_ptr<const DesktopImage> pixels(Size size, std::vector<std::uint32_t> argb);

    // Whether the file starts like an image format the views can decode (PNG, JPEG, GIF, BMP,
    // ICO, ICNS, TIFF, WebP, XPM, SVG).
    static bool looksLikeImageFile(const std::string& path);

    Kind kind() const { return kind_; }
    const std::optional<std::string>& iconName() const { return iconName_; }
    const std::optional<std::string>& filePath() const { return filePath_; }
    const std::vector<std::uint32_t>& argbPixels() const { return argb_; }
    Size size() const { return size_; }

    std::string description() const override;
    bool isEmpty() const override { return kind_ == Kind::empty; }

    // Public for make_shared; use the factories.
    explicit DesktopImage(Kind kind) : kind_(kind) {}

private:
    Kind kind_;
    std::optional<std::string> iconName_;
    std::optional<std::string> filePath_;
    std::vector<std::uint32_t> argb_;
    Size size_;
};

}  // namespace pavlune::platform::freedesktop
