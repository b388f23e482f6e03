// The images a workspace hands out beside its applications' icons.
#include "platform/freedesktop/DesktopWorkspaceImages.h"

#include "platform/freedesktop/DesktopImage.h"

namespace pavlune::platform::freedesktop {

ImageRef DesktopWorkspaceImages::symbolImage(const std::string& name) {
    // The generic application icon stands in for "app.fill". Every application without an icon of its own
    // shares one: looked up once, drawn once per size.
    if (name != "app.fill") return nullptr;
    std::lock_guard lock(mutex_);
    if (!genericIcon_) {
        const std::string icon = "application-x-executable";
        genericIcon_ = DesktopImage::themeIcon(icon, icons_ ? icons_->resolve(icon) : std::nullopt);
    }
    return genericIcon_;
}

ImageRef DesktopWorkspaceImages::emptyImage() { return DesktopImage::empty(); }

ImageRef DesktopWorkspaceImages::imageFromFile(const std::string& path) {
    if (!DesktopImage::looksLikeImageFile(path)) return nullptr;
    return DesktopImage::file(path);
}

}  // namespace pavlune::platform::freedesktop
