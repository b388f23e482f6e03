// The tray icon and its menu.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pavlune::platform {

enum class StatusIcon { grid, warning };

struct MenuItem {
    bool isSeparator = false;
    std::string title;
    std::string keyEquivalent;  // "" for none
    std::function<void()> onSelect;
};

class StatusItem {
public:
    virtual ~StatusItem() = default;
    virtual void setIcon(StatusIcon icon, const std::string& accessibilityDescription) = 0;
    virtual void setToolTip(const std::string& toolTip) = 0;  // "" clears it
    // Replaces the whole menu.
    virtual void setMenu(std::vector<MenuItem> items) = 0;
};

class StatusBar {
public:
    virtual ~StatusBar() = default;
    virtual std::shared_ptr<StatusItem> makeStatusItem(const std::string& autosaveName) = 0;
    // Whether a tray host shows status items now (a StatusNotifierItem watcher, an XEmbed tray).
    virtual bool isTrayAvailable() const { return true; }
};

}  // namespace pavlune::platform
