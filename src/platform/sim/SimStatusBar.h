// A status bar that records the items made and what each one shows.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/StatusItem.h"

namespace pavlune::platform::sim {

class SimStatusItem : public StatusItem {
public:
    explicit SimStatusItem(std::string autosaveName) : autosaveName(std::move(autosaveName)) {}

    void setIcon(StatusIcon newIcon, const std::string& description) override;
    void setToolTip(const std::string& text) override { toolTip = text; }
    void setMenu(std::vector<MenuItem> items) override;

    // The titles of the installed menu, separators as "-".
    std::vector<std::string> titles() const;
    // Runs the action of the first item with this title; false when there is none.
    bool select(const std::string& title) const;

    std::string autosaveName;
    std::optional<StatusIcon> icon;
    std::string accessibilityDescription;
    std::string toolTip;
    std::vector<MenuItem> menu;
    int menuInstalls = 0;
};

class SimStatusBar : public StatusBar {
public:
    std::shared_ptr<StatusItem> makeStatusItem(const std::string& autosaveName) override;
    bool isTrayAvailable() const override { return trayAvailable; }

    std::vector<std::shared_ptr<SimStatusItem>> items;
    bool trayAvailable = true;
};

}  // namespace pavlune::platform::sim
