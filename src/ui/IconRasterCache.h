// Icons rendered once per point size and scale, kept exactly as long as the icon itself.
#pragma once

#include <QImage>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/Image.h"

namespace pavlune {

class IconRasterCache {
public:
    // Rasters kept per icon, the most recently used: a screen's scale and one other (a second screen, or the
    // size before the user changed it). More would only hold sizes no longer shown.
    static constexpr std::size_t rastersPerIcon = 2;

    static IconRasterCache& shared();

    // The icon drawn into a square of pointSize × scale pixels (its device pixel ratio is `scale`).
    std::optional<QImage> image(const platform::ImageRef& icon, double pointSize, double scale);

    // For tests and measurements: rasters rendered so far, and icons with live entries.
    std::size_t renderCount() const { return renders_; }
    std::size_t entryCount();
    std::size_t rasterCount();

private:
    struct Entry {
        std::weak_ptr<const platform::Image> owner;  // the key, held weakly
        std::map<std::pair<double, double>, QImage> rasters;
        std::vector<std::pair<double, double>> recent;  // keys of `rasters`, least recently used first
    };

    static std::optional<QImage> render(const platform::Image& icon, double pointSize, double scale);
    void dropReleasedIcons();

    std::unordered_map<const platform::Image*, Entry> table_;
    std::size_t renders_ = 0;
};

}  // namespace pavlune
