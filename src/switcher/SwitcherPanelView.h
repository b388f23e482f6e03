// What the switcher controller needs of the panel and its grid.
#pragma once

#include <functional>
#include <vector>

#include "model/AppInfo.h"

namespace pavlune {

class SwitcherPanelView {
public:
    virtual ~SwitcherPanelView() = default;

    // Shows the list (an empty list shows nothing); the grid picks the initial selection.
    virtual void showWithApps(const std::vector<AppInfo>& apps) = 0;
    virtual void dismiss() = 0;
    // Drops the selected entry from the visible grid, keeping the panel up.
    virtual void removeSelectedApp() = 0;
    // Drops the entry of that process, if shown; the selection stays on the entry it was on.
    virtual void removeApp(pid_t pid) = 0;

    virtual void selectNext() = 0;
    virtual void selectPrevious() = 0;
    virtual void selectUp() = 0;
    virtual void selectDown() = 0;
    virtual void selectLeft() = 0;
    virtual void selectRight() = 0;
    virtual void selectIndex(int index) = 0;
    virtual int selectedIndex() const = 0;
    virtual const std::vector<AppInfo>& apps() const = 0;

    // Run when the user clicks an icon.
    std::function<void()> onClickActivate;
};

}  // namespace pavlune
