// Selection rules of the window strip.
#include "switcher/WindowStrip.h"

#include <utility>

namespace pavlune {

// Keeps a list of tiles and one chosen position, where a non-empty list is what counts as open;
// open() replaces both and each later move keeps the position inside the list, so selectedIndex()
// can return it unchecked.
void WindowStrip::open(std::vector<WindowTile> tiles, int selected) {
    tiles_ = std::move(tiles);
    selected_ = selected >= 0 && selected < static_cast<int>(tiles_.size()) ? selected : 0;
}

void WindowStrip::close() {
    tiles_.clear();
    selected_ = 0;
}

std::optional<int> WindowStrip::selectedIndex() const {
    if (!isOpen()) return std::nullopt;
    return selected_;
}

void WindowStrip::selectNext() {
    if (isOpen()) selected_ = (selected_ + 1) % static_cast<int>(tiles_.size());
}

void WindowStrip::selectPrevious() {
    // The size is added before the remainder is taken so the sum never goes negative: with 3
    // tiles, 0 becomes (0 + 3 - 1) % 3 = 2.
    if (isOpen()) selected_ = (selected_ + static_cast<int>(tiles_.size()) - 1) % static_cast<int>(tiles_.size());
}

bool WindowStrip::select(int index) {
    if (index < 0 || index >= static_cast<int>(tiles_.size())) return false;
    selected_ = index;
    return true;
}

bool WindowStrip::setPicture(std::uint64_t window, platform::ImageRef picture) {
    for (auto& tile : tiles_) {
        if (tile.window != window) continue;
        tile.picture = std::move(picture);
        return true;
    }
    return false;
}

}  // namespace pavlune
