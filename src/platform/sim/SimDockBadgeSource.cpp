// The scripted launcher's reads.
#include "platform/sim/SimDockBadgeSource.h"
#include "platform/WindowSubroles.h"

namespace pavlune::platform::sim {

std::optional<std::vector<DockItem>> SimDockBadgeSource::items() {
    // Counted before the readable check, so failed reads are included in readCount(). An
    // unreadable launcher gives nothing, which differs from an empty list of items.
    ++readCount_;
    if (!readable_) return std::nullopt;
    return items_;
}

std::optional<std::string> SimDockBadgeSource::bundleDisplayName(const std::string& bundleIdentifier) {
    // Lookups that find no name are counted as well.
    ++displayNameLookups_;
    auto found = displayNames_.find(bundleIdentifier);
    if (found == displayNames_.end()) return std::nullopt;
    return found->second;
}

DockItem SimDockBadgeSource::application(const std::string& title, std::optional<std::string> label) {
    // DockItem takes the label before the title, the reverse of this function's parameters.
    return DockItem{subroles::applicationDockItem, std::move(label), title};
}

}  // namespace pavlune::platform::sim
