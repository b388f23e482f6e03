// The running program's bundle: the folder two levels above its executable, and the identity in its Info.json. A
// program the system's package manager installed has its Info.json in <prefix>/share/pavlune instead, beside no
// bundle.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/MainBundle.h"

namespace pavlune::platform::posix {

class LinuxMainBundle : public MainBundle {
public:
    // The executable as /proc/self/exe names it now.
    LinuxMainBundle();
    // The executable given, ".../Pavlune.app/bin/pavlune".
    explicit LinuxMainBundle(const std::filesystem::path& executable);

    std::string path() const override { return path_; }
    std::optional<std::string> bundleIdentifier() const override { return identifier_; }
    std::optional<std::string> shortVersion() const override { return version_; }
    bool isSystemPackage() const override { return systemPackage_; }

    // Where a package keeps Info.json, under its prefix.
    static constexpr const char* packageInfo = "share/pavlune/Info.json";

private:
    std::string path_;
    std::optional<std::string> identifier_;
    std::optional<std::string> version_;
    bool systemPackage_ = false;
};

}  // namespace pavlune::platform::posix
