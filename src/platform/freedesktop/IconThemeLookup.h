// Finds the file of a named icon in the icon themes (largest size first), without a toolkit.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pavlune::platform::freedesktop {

class IconThemeLookup {
public:
    // `baseDirs`: icon folders in priority order; `themes`: theme names in priority order.
    IconThemeLookup(std::vector<std::string> baseDirs, std::vector<std::string> themes = {"hicolor"},
                    std::vector<std::string> pixmapDirs = {"/usr/share/pixmaps"});

    // The file of `icon` (a theme name, or an absolute path to an existing file). Thread-safe, cached.
    std::optional<std::string> resolve(const std::string& icon);

private:
    struct ThemeDir {
        std::string path;
        int size;  // scalable folders count as their maximum size
    };
    const std::vector<ThemeDir>& themeDirs(const std::string& base, const std::string& theme);
    std::optional<std::string> lookup(const std::string& icon);

    std::vector<std::string> baseDirs_;
    std::vector<std::string> themes_;
    std::vector<std::string> pixmapDirs_;
    std::mutex mutex_;
    std::map<std::string, std::optional<std::string>> cache_;
    std::map<std::string, std::vector<ThemeDir>> themeDirs_;
};

}  // namespace pavlune::platform::freedesktop
