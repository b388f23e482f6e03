// A scripted launcher: badge items set by the test, reads that can be made to fail.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/DockBadgeSource.h"

namespace pavlune::platform::sim {

class SimDockBadgeSource : public DockBadgeSource {
public:
    std::optional<std::vector<DockItem>> items() override;
    std::optional<std::string> bundleDisplayName(const std::string& bundleIdentifier) override;

    // What every later read returns.
    void setItems(std::vector<DockItem> items) { items_ = std::move(items); }
    // An unreadable launcher (gone, or no permission): reads fail until made readable again.
    void setReadable(bool readable) { readable_ = readable; }
    // The installed application's display name for an identifier; absent when never set.
    void setBundleDisplayName(const std::string& bundleIdentifier, const std::string& name) {
        displayNames_[bundleIdentifier] = name;
    }

    // A launcher item that carries a badge (or not, with no label).
    static DockItem application(const std::string& title, std::optional<std::string> label);

    std::size_t readCount() const { return readCount_; }
    std::size_t displayNameLookups() const { return displayNameLookups_; }

private:
    std::vector<DockItem> items_;
    std::map<std::string, std::string> displayNames_;
    bool readable_ = true;
    std::size_t readCount_ = 0;
    std::size_t displayNameLookups_ = 0;
};

}  // namespace pavlune::platform::sim
