// Cache key and decode size of the panel's background picture.
#include "ui/core/BackgroundImagePlan.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

namespace pavlune {

// Works out how many pixels the background picture has to cover and how far the file can be shrunk
// while still covering them. The PixelSize that pixelSize returns is the target type for
// longestSide and, with the path and modificationTime, a part of requestKey. The functions are
// static and share no state.
std::optional<BackgroundImagePlan::PixelSize> BackgroundImagePlan::pixelSize(PanelSize size, double scale) {
    // The negated comparisons also turn away NaN, which `<= 0` would let through.
    if (!(size.width > 0) || !(size.height > 0) || !(scale > 0)) return std::nullopt;
    const double w = std::ceil(size.width * scale);
    const double h = std::ceil(size.height * scale);
    constexpr double limit = 65536.0;  // beyond any screen; keeps the conversion defined
    return PixelSize{static_cast<int>(std::min(w, limit)), static_cast<int>(std::min(h, limit))};
}

double BackgroundImagePlan::modificationTime(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0.0;
    return static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
}

std::string BackgroundImagePlan::requestKey(const std::string& path, double modificationTime, PixelSize pixels) {
    char time[64];
    // to_chars writes the shortest text that reads back as the same double, so two different times
    // never share a key. It adds no terminator, hence the append up to result.ptr.
    const auto result = std::to_chars(time, time + sizeof time, modificationTime);
    std::string key = path;
    key += '|';
    key.append(time, result.ptr);
    key += '|';
    key += std::to_string(pixels.width);
    key += 'x';
    key += std::to_string(pixels.height);
    return key;
}

std::optional<int> BackgroundImagePlan::longestSide(int storedWidth, int storedHeight, int orientation,
                                                    PixelSize target) {
    if (storedWidth <= 0 || storedHeight <= 0) return std::nullopt;
    double width = storedWidth;
    double height = storedHeight;
    if (orientation >= 5) std::swap(width, height);
    // The larger ratio is the one that covers both sides. A 4000x3000 picture for 1000x1000 gives
    // 0.25 and 0.333, so the longest side becomes 1333.3, rounded up to 1334.
    const double factor = std::max(target.width / width, target.height / height);
    return static_cast<int>(std::ceil(std::min(factor, 1.0) * std::max(width, height)));
}

}  // namespace pavlune
