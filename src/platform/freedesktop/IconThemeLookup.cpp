// Icon theme lookup over index.theme folders, biggest icon first.
#include "platform/freedesktop/IconThemeLookup.h"

#include <sys/stat.h>

#include <algorithm>
#include <iterator>

#include "platform/SmallFile.h"
#include "platform/freedesktop/KeyFile.h"

namespace pavlune::platform::freedesktop {
namespace {

// Turns an icon name into the path of an existing file by probing folders with stat. resolve is
// the way in: it holds the mutex while lookup and themeDirs run, because both caches are filled
// under it. lookup goes through the themes first and the pixmap folders last, and themeDirs gives
// it each theme's folders from that theme's index, biggest first.
constexpr std::size_t maxIndexBytes = 1024 * 1024;
const char* const extensions[] = {".svg", ".png", ".xpm"};

bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::string> readIndex(const std::string& path) {
    return SmallFile::read(path, maxIndexBytes).takeBytes();
}

// Icon sizes and scales from a theme's index, kept to what a display can use, so that their product always fits.
constexpr int maxIconSize = 1 << 16;
constexpr int maxIconScale = 16;

// Reads the leading number only, as std::stoi does, and clamps it: "48" gives 48 and "-5" with a
// low of 0 gives 0. Text without a number, or too large for an int, throws inside and gives the
// fallback.
int parseInt(const std::optional<std::string>& s, int fallback, int low, int high) {
    if (!s) return fallback;
    try {
        return std::clamp(std::stoi(*s), low, high);
    } catch (...) {
        return fallback;
    }
}

}  // namespace

IconThemeLookup::IconThemeLookup(std::vector<std::string> baseDirs, std::vector<std::string> themes,
                                 std::vector<std::string> pixmapDirs)
    : baseDirs_(std::move(baseDirs)), themes_(std::move(themes)), pixmapDirs_(std::move(pixmapDirs)) {}

std::optional<std::string> IconThemeLookup::resolve(const std::string& icon) {
    if (icon.empty()) return std::nullopt;
    std::lock_guard lock(mutex_);
    auto it = cache_.find(icon);
    if (it != cache_.end()) return it->second;
    auto found = lookup(icon);
    // A miss is cached as well, so an icon installed after the first request for it is not found
    // by this object.
    cache_.emplace(icon, found);
    return found;
}

const std::vector<IconThemeLookup::ThemeDir>& IconThemeLookup::themeDirs(const std::string& base,
                                                                         const std::string& theme) {
    std::string root = base + "/" + theme;
    // The empty entry goes in before the index is read, so a theme without a readable index is
    // remembered as having no folders and is not read again. Map nodes do not move, so the
    // returned reference outlives later inserts.
    auto [it, inserted] = themeDirs_.try_emplace(root);
    if (!inserted) return it->second;
    auto text = readIndex(root + "/index.theme");
    if (!text) return it->second;
    KeyFile index = KeyFile::parse(*text);
    // Theme folders are listed with commas, not the key file's semicolons.
    std::vector<std::string> names;
    for (const char* key : {"Directories", "ScaledDirectories"}) {
        std::string list = index.stringValue("Icon Theme", key).value_or("");
        std::size_t start = 0;
        // The test is <= so that an empty list or one ending in a comma yields an empty last name;
        // the loop below drops those.
        while (start <= list.size()) {
            auto comma = list.find(',', start);
            names.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    for (const auto& name : names) {
        // A name with ".." could lead out of the theme's folder.
        if (name.empty() || name.find("..") != std::string::npos) continue;
        int size = parseInt(index.stringValue(name, "Size"), 0, 0, maxIconSize);
        if (index.stringValue(name, "Type").value_or("Threshold") == "Scalable") {
            size = std::max(size, parseInt(index.stringValue(name, "MaxSize"), 512, 0, maxIconSize));
        }
        // Size 24 with Scale 2 counts as 48. The limits keep the product at or below 65536 * 16 =
        // 1048576, well inside an int.
        size *= parseInt(index.stringValue(name, "Scale"), 1, 1, maxIconScale);
        it->second.push_back({root + "/" + name, size});
    }
    // Stable, so folders of equal size keep the order of the index.
    std::stable_sort(it->second.begin(), it->second.end(),
                     [](const ThemeDir& a, const ThemeDir& b) { return a.size > b.size; });
    return it->second;
}

std::optional<std::string> IconThemeLookup::lookup(const std::string& icon) {
    if (icon.front() == '/') {
        if (isRegularFile(icon)) return icon;
        return std::nullopt;
    }
    if (icon.find('/') != std::string::npos) return std::nullopt;

    // Theme comes before base folder, and base folder before size: a 48 pixel icon in the first
    // base folder wins over a 512 pixel one in the second.
    for (const auto& theme : themes_) {
        for (const auto& base : baseDirs_) {
            for (const auto& dir : themeDirs(base, theme)) {
                for (const char* ext : extensions) {
                    std::string path = dir.path + "/" + icon + ext;
                    if (isRegularFile(path)) return path;
                }
            }
        }
    }
    for (const auto& dir : pixmapDirs_) {
        for (const char* ext : extensions) {
            std::string path = dir + "/" + icon + ext;
            if (isRegularFile(path)) return path;
        }
        // Icon= sometimes names the file with its extension.
        std::string path = dir + "/" + icon;
        if (isRegularFile(path)) return path;
    }
    return std::nullopt;
}

}  // namespace pavlune::platform::freedesktop
