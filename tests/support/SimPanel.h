// An in-memory switcher panel for controller tests: the real grid selection rules, no window.
#pragma once

#include <vector>

#include "switcher/GridSelection.h"
#include "switcher/SwitcherPanelView.h"
#include "switcher/WindowStrip.h"

namespace pavlune::test {

// Implements the panel interface over plain state, so a controller can be driven and inspected
// without a window. The grid is a list of apps plus a GridSelection, and the windows of an app
// live in a separate WindowStrip with its own selection. Directional moves pass the current column
// count, so a changed setting applies from the next move. Clicks select first and then report
// through onClickActivate.
class SimPanel : public SwitcherPanelView {
public:
    void showWithApps(const std::vector<AppInfo>& apps) override;
    void dismiss() override;
    void removeSelectedApp() override;
    void removeApp(pid_t pid) override;
    void selectNext() override { selection_.selectNext(); }
    void selectPrevious() override { selection_.selectPrevious(); }
    void selectUp() override { selection_.selectUp(columns()); }
    void selectDown() override { selection_.selectDown(columns()); }
    void selectLeft() override { selection_.selectLeft(columns()); }
    void selectRight() override { selection_.selectRight(columns()); }
    void selectIndex(int index) override { selection_.selectIndex(index); }
    int selectedIndex() const override { return selection_.selectedIndex(); }
    const std::vector<AppInfo>& apps() const override { return apps_; }
    void showWindowStrip(const std::vector<WindowTile>& windows, int selected) override {
        strip.open(windows, selected);
    }
    void closeWindowStrip() override { strip.close(); }
    std::optional<int> selectedWindowIndex() const override { return strip.selectedIndex(); }
    void selectNextWindow() override { strip.selectNext(); }
    void selectPreviousWindow() override { strip.selectPrevious(); }
    void selectWindowIndex(int index) override { strip.select(index); }
    void setWindowPicture(std::uint64_t window, platform::ImageRef picture) override {
        strip.setPicture(window, std::move(picture));
    }

    // The user clicks the cell at `index`.
    void click(int index);
    // The user clicks the window tile at `index`.
    void clickWindow(int index);
    // The open strip's window titles, in order.
    std::vector<std::string> windowTitles() const;

    // Public so that tests can look at the strip directly.
    WindowStrip strip;

    bool isVisible = false;
    // Goes up only when a non-empty list is shown, including over a panel already visible.
    int showCount = 0;
    // Counts every dismiss(), also one made when the panel is already hidden.
    int dismissCount = 0;

private:
    int columns() const;

    // Index i here is cell i of selection_, so both must change together.
    std::vector<AppInfo> apps_;
    GridSelection selection_;
};

}  // namespace pavlune::test
