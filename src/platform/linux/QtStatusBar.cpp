// Makes tray-backed status items.
#include "platform/linux/QtStatusBar.h"

#include "platform/linux/QtStatusItem.h"

namespace pavlune {

std::shared_ptr<platform::StatusItem> QtStatusBar::makeStatusItem(const std::string& autosaveName) {
    return std::make_shared<QtStatusItem>(autosaveName);
}

}  // namespace pavlune
