// The installed desktop entries by desktop-file id, and which one a window belongs to.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/freedesktop/DesktopEntry.h"

namespace pavlune::platform::freedesktop {

class DesktopFileIndex {
public:
    struct App {
        std::string id;    // the desktop-file id, e.g. "org.gnome.Terminal.desktop"
        std::string path;  // the file it was read from
        DesktopEntry entry;
    };
    using AppRef = std::shared_ptr<const App>;

    // What a window says about its application.
    struct WindowIdentity {
        std::string wmInstance;  // WM_CLASS, first string
        std::string wmClass;     // WM_CLASS, second string
        std::optional<std::string> gtkApplicationId;
        std::optional<std::string> kdeDesktopFile;
    };

    // `applicationDirs` in priority order (an earlier folder's id shadows a later one's).
    explicit DesktopFileIndex(std::vector<std::string> applicationDirs);
    // $XDG_DATA_HOME/applications, then each of $XDG_DATA_DIRS, with the usual defaults.
    static std::vector<std::string> defaultApplicationDirs();
    // Icon folders in the same order ($XDG_DATA_HOME/icons, ~/.icons, $XDG_DATA_DIRS/icons).
    static std::vector<std::string> defaultIconBaseDirs();

    // Rescans when a folder changed since the last scan (cheap when nothing did). Thread-safe.
    void refreshIfChanged();

    AppRef byId(const std::string& id) const;
    AppRef byStartupWMClass(const std::string& wmClass) const;
    // GNOME Shell's order: instance then class against StartupWMClass, instance then class as a
    // file name (as written, then lower-cased with spaces as dashes), then the GTK application id,
    // then KDE's desktop file name.
    AppRef match(const WindowIdentity& window) const;

private:
    void scanLocked();
    std::map<std::string, std::optional<long long>> currentStamps() const;
    AppRef byIdLocked(const std::string& id) const;
    AppRef byStartupWMClassLocked(const std::string& wmClass) const;

    std::vector<std::string> dirs_;
    mutable std::mutex mutex_;
    bool scanned_ = false;
    std::map<std::string, std::optional<long long>> stamps_;  // folder -> mtime (ns) when scanned
    std::map<std::string, AppRef> byId_;
    std::map<std::string, AppRef> byWmClass_;
};

}  // namespace pavlune::platform::freedesktop
