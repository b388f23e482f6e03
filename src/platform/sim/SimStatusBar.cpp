// Recording status bar for tests.
#include "platform/sim/SimStatusBar.h"

namespace pavlune::platform::sim {

// Stores what the program shows in the status bar so that a test can read it back and choose menu
// items by title. The bar and the program share each item, so changes are visible to both.
void SimStatusItem::setIcon(StatusIcon newIcon, const std::string& description) {
    icon = newIcon;
    accessibilityDescription = description;
}

void SimStatusItem::setMenu(std::vector<MenuItem> items) {
    menu = std::move(items);
    // Counts every install, even of an identical menu, so needless rebuilds show up.
    ++menuInstalls;
}

std::vector<std::string> SimStatusItem::titles() const {
    std::vector<std::string> result;
    for (const auto& item : menu) result.push_back(item.isSeparator ? "-" : item.title);
    return result;
}

bool SimStatusItem::select(const std::string& title) const {
    for (const auto& item : menu) {
        if (item.isSeparator || item.title != title) continue;
        if (item.onSelect) item.onSelect();
        // An item without an action still counts as found.
        return true;
    }
    return false;
}

std::shared_ptr<StatusItem> SimStatusBar::makeStatusItem(const std::string& autosaveName) {
    auto item = std::make_shared<SimStatusItem>(autosaveName);
    items.push_back(item);
    return item;
}

}  // namespace pavlune::platform::sim
