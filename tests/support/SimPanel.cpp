// An in-memory switcher panel for controller tests.
#include "support/SimPanel.h"

#include <algorithm>

#include "settings/Settings.h"

namespace pavlune::test {

// Keeps the app list and the grid selection in step, in memory: what leaves one leaves the other,
// and removing the last app dismisses the panel. An empty list is ignored, so the panel stays as
// it was.
void SimPanel::showWithApps(const std::vector<AppInfo>& apps) {
    if (apps.empty()) return;
    apps_ = apps;
    strip.close();
    selection_.reset(static_cast<int>(apps_.size()));
    isVisible = true;
    ++showCount;
}

void SimPanel::dismiss() {
    isVisible = false;
    strip.close();
    ++dismissCount;
}

void SimPanel::removeSelectedApp() {
    // Read first, because removing moves the selection and the app to erase would be lost.
    const int index = selection_.selectedIndex();
    if (!selection_.removeSelected()) return;
    apps_.erase(apps_.begin() + index);
    if (apps_.empty()) dismiss();
}

void SimPanel::removeApp(pid_t pid) {
    auto found = std::find_if(apps_.begin(), apps_.end(), [pid](const AppInfo& app) { return app.pid == pid; });
    if (found == apps_.end()) return;
    // The index must be worked out before erase() invalidates `found`.
    selection_.remove(static_cast<int>(found - apps_.begin()));
    apps_.erase(found);
    if (apps_.empty()) dismiss();
}

void SimPanel::click(int index) {
    // Select before calling back, so the callback finds the clicked cell selected.
    selection_.selectIndex(index);
    if (onClickActivate) onClickActivate();
}

void SimPanel::clickWindow(int index) {
    strip.select(index);
    if (onClickActivate) onClickActivate();
}

std::vector<std::string> SimPanel::windowTitles() const {
    std::vector<std::string> titles;
    for (const auto& tile : strip.tiles()) titles.push_back(tile.title);
    return titles;
}

int SimPanel::columns() const {
    return GridSelection::columns(Settings::shared().maxColumns(), static_cast<int>(apps_.size()));
}

}  // namespace pavlune::test
