// The strip of one application's windows: its tiles and the chosen one, free of any view.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "switcher/SwitcherPanelView.h"

namespace pavlune {

class WindowStrip {
public:
    // An empty list leaves the strip closed; a selection out of range chooses the first window.
    void open(std::vector<WindowTile> tiles, int selected);
    void close();
    bool isOpen() const { return !tiles_.empty(); }
    const std::vector<WindowTile>& tiles() const { return tiles_; }
    std::optional<int> selectedIndex() const;
    // Both wrap around; nothing when closed.
    void selectNext();
    void selectPrevious();
    // False (and no change) when out of range.
    bool select(int index);
    // False when the window is not in the strip.
    bool setPicture(std::uint64_t window, platform::ImageRef picture);

private:
    std::vector<WindowTile> tiles_;
    int selected_ = 0;
};

}  // namespace pavlune
