// Selection movement and removal rules of the switcher grid, free of any view.
#pragma once

#include <cstdint>

namespace pavlune {

class GridSelection {
public:
    // Columns for `count` cells; a hand-edited maxColumns below 1 counts as 1.
    static int columns(std::int64_t maxColumns, int count);

    // A new list of `count` entries: the second is selected when there are two or more.
    void reset(int count);
    int count() const { return count_; }
    int selectedIndex() const { return selected_; }

    // Each returns whether the selection moved; a refused move changes nothing.
    bool selectNext();
    bool selectPrevious();
    bool selectUp(int columns);
    bool selectDown(int columns);
    bool selectLeft(int columns);
    bool selectRight(int columns);
    // False when out of range (ignored); true otherwise, also for the current index.
    bool selectIndex(int index);
    // Drops the selected entry; false (and no change) when the selection is out of range.
    bool removeSelected();
    // Drops the entry at `index`, the selection staying on its entry (the selected one goes as removeSelected
    // says); false (and no change) when out of range.
    bool remove(int index);

private:
    int count_ = 0;
    int selected_ = 0;
};

}  // namespace pavlune
