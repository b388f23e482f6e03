// Recorded progress sheets.
#include "platform/sim/SimProgressSheets.h"

namespace pavlune::platform::sim {

// Keeps each sheet's alert and every progress step for the test to read. The sheet given to the
// program is the same object as the one in presented.
void SimProgressSheet::setProgress(std::uint64_t done, std::optional<std::uint64_t> total) {
    progress.emplace_back(done, total);
}

void SimProgressSheet::dismissByUser() {
    // A sheet that is already closed runs no cancel callback, so a second dismissal does nothing.
    if (!isOpen) return;
    isOpen = false;
    if (auto cancel = std::move(onCancel)) cancel();
}

std::shared_ptr<ProgressSheet> SimProgressSheets::present(const Alert& alert, std::function<void()> onCancel) {
    auto sheet = std::make_shared<SimProgressSheet>();
    sheet->alert = alert;
    sheet->onCancel = std::move(onCancel);
    presented.push_back(sheet);
    return sheet;
}

}  // namespace pavlune::platform::sim
