// The items of the desktop's launcher with their badge labels, as one read.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pavlune::platform {

struct DockItem {
    std::optional<std::string> subrole;  // subroles::applicationDockItem for applications
    std::optional<std::string> label;    // the badge text, when any
    std::optional<std::string> title;    // the application's name as the launcher shows it
};

class DockBadgeSource {
public:
    virtual ~DockBadgeSource() = default;
    // Nothing when the launcher cannot be read at all.
    virtual std::optional<std::vector<DockItem>> items() = 0;
    // The name under which the desktop presents the installed application with this identifier
    // (it may end in ".app"); nothing when no installed application is known for it.
    virtual std::optional<std::string> bundleDisplayName(const std::string& bundleIdentifier) = 0;
};

}  // namespace pavlune::platform
