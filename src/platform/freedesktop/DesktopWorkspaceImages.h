// The images a workspace hands out beside its applications' icons: the generic application icon, an empty
// image, a picture from a file; the same under every window system.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/Image.h"
#include "platform/freedesktop/IconThemeLookup.h"

namespace pavlune::platform::freedesktop {

class DesktopWorkspaceImages {
public:
    explicit DesktopWorkspaceImages(std::shared_ptr<IconThemeLookup> icons) : icons_(std::move(icons)) {}

    // "app.fill": the freedesktop naming scheme's generic application icon; null for other names.
    ImageRef symbolImage(const std::string& name);
    static ImageRef emptyImage();
    // Null when the path does not look like an image file.
    static ImageRef imageFromFile(const std::string& path);

private:
    std::shared_ptr<IconThemeLookup> icons_;
    std::mutex mutex_;
    ImageRef genericIcon_;
};

}  // namespace pavlune::platform::freedesktop
