// Selection movement and removal rules of the switcher grid.
#include "switcher/GridSelection.h"

#include <algorithm>

namespace pavlune {

int GridSelection::columns(std::int64_t maxColumns, int count) {
    const std::int64_t perRow = std::max<std::int64_t>(maxColumns, 1);
    // The cap at count leaves a short list without empty columns: maxColumns 8 with 3 cells gives
    // 3. An empty list gives 0, which the row and column moves refuse. Comparing in 64 bits cuts a
    // huge maxColumns down to count before the cast.
    return static_cast<int>(std::min<std::int64_t>(perRow, count));
}

void GridSelection::reset(int count) {
    count_ = std::max(count, 0);
    selected_ = count_ >= 2 ? 1 : 0;
}

bool GridSelection::selectNext() {
    if (count_ == 0) return false;
    const int previous = selected_;
    selected_ = (selected_ + 1) % count_;
    return selected_ != previous;
}

bool GridSelection::selectPrevious() {
    if (count_ == 0) return false;
    const int previous = selected_;
    // Adding count_ first keeps the left side of the remainder from going negative: from 0 of 5,
    // (0 + 5 - 1) % 5 is 4.
    selected_ = (selected_ + count_ - 1) % count_;
    return selected_ != previous;
}

bool GridSelection::selectUp(int columns) {
    if (count_ == 0 || columns < 1 || selected_ - columns < 0) return false;
    selected_ -= columns;
    return true;
}

bool GridSelection::selectDown(int columns) {
    // A short last row is not clamped to: with 7 entries in 3 columns, index 3 moves to 6, but
    // index 4 would need 7 and stays.
    if (count_ == 0 || columns < 1 || selected_ + columns >= count_) return false;
    selected_ += columns;
    return true;
}

bool GridSelection::selectLeft(int columns) {
    if (count_ == 0 || columns < 1 || selected_ % columns == 0) return false;
    selected_ -= 1;
    return true;
}

bool GridSelection::selectRight(int columns) {
    if (count_ == 0 || columns < 1 || selected_ % columns >= columns - 1 || selected_ + 1 >= count_) return false;
    selected_ += 1;
    return true;
}

bool GridSelection::selectIndex(int index) {
    if (index < 0 || index >= count_) return false;
    selected_ = index;
    return true;
}

bool GridSelection::remove(int index) {
    if (index < 0 || index >= count_) return false;
    if (index == selected_) return removeSelected();
    --count_;
    // Entries behind the removed one shift down: with 3 selected, removing 1 makes it 2.
    if (index < selected_) --selected_;
    return true;
}

bool GridSelection::removeSelected() {
    if (selected_ < 0 || selected_ >= count_) return false;
    --count_;
    // The index now names the following entry, so it changes only when the last entry went.
    if (count_ == 0) selected_ = 0;
    else if (selected_ >= count_) selected_ = count_ - 1;
    return true;
}

}  // namespace pavlune
