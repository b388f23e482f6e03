// Makes tray-backed status items.
#include "app/QtStatusBar.h"

#include "app/QtStatusItem.h"

namespace pavlune {

std::shared_ptr<platform::StatusItem> QtStatusBar::makeStatusItem(const std::string& autosaveName) {
    return std::make_shared<QtStatusItem>(autosaveName);
}

}  // namespace pavlune
