// One switchable application: name, icon, process, bundle identifier and badge.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/Image.h"
#include "platform/Workspace.h"

namespace pavlune {

struct AppInfo {
    std::string name;
    platform::ImageRef icon;  // never null once built by from()
    pid_t pid = 0;
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> badgeLabel;

    // Identity is the process alone.
    bool operator==(const AppInfo& other) const { return pid == other.pid; }

    // Builds the record of a running application; nothing when it has no localised name.
    static std::optional<AppInfo> from(const platform::RunningApplication& app);
};

}  // namespace pavlune

template <>
struct std::hash<pavlune::AppInfo> {
    std::size_t operator()(const pavlune::AppInfo& info) const noexcept {
        return std::hash<std::uint32_t>{}(static_cast<std::uint32_t>(info.pid));
    }
};
