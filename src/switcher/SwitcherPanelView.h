// What the switcher controller needs of the panel and its grid.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/AppInfo.h"

namespace pavlune {

// One window in the strip of the selected application's windows.
struct WindowTile {
    std::uint64_t window = 0;
    std::string title;
    bool isMinimized = false;
    bool isOnOtherWorkspace = false;
    // The application's icon, shown until (or instead of) a picture of the window.
    platform::ImageRef icon;
    platform::ImageRef picture;
};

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

    // The selected application's windows in a strip under its cell (never an empty list), `selected` chosen.
    virtual void showWindowStrip(const std::vector<WindowTile>& windows, int selected) = 0;
    // Back to the grid alone; nothing when no strip is open.
    virtual void closeWindowStrip() = 0;
    // The chosen window's index in the strip; nothing when no strip is open.
    virtual std::optional<int> selectedWindowIndex() const = 0;
    // Both wrap around.
    virtual void selectNextWindow() = 0;
    virtual void selectPreviousWindow() = 0;
    // Out of range is ignored.
    virtual void selectWindowIndex(int index) = 0;
    // A picture of the strip's window arrived; ignored when it is not in the strip.
    virtual void setWindowPicture(std::uint64_t window, platform::ImageRef picture) = 0;

    // Run when the user clicks an icon, or a window's tile (then the tile is the chosen window).
    std::function<void()> onClickActivate;
};

}  // namespace pavlune
