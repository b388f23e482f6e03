// The running program's own bundle: where it lives and who it is.
#pragma once

#include <optional>
#include <string>

namespace pavlune::platform {

class MainBundle {
public:
    virtual ~MainBundle() = default;
    // Path of the bundle folder (for an installed Pavlune, ".../Pavlune.app").
    virtual std::string path() const = 0;
    virtual std::optional<std::string> bundleIdentifier() const = 0;
    virtual std::optional<std::string> shortVersion() const = 0;
    // Running from an application bundle: the bundle path's extension is exactly "app".
    bool isAppBundle() const;
    // Installed by the system's package manager, which alone replaces its files; `path()` is then the prefix
    // ("/usr").
    virtual bool isSystemPackage() const { return false; }
    // Installed either way: what a build run from its own folder is not.
    bool isInstalled() const { return isAppBundle() || isSystemPackage(); }
};

}  // namespace pavlune::platform
