// Makes tray-backed status items.
#include "platform/linux/QtStatusBar.h"

#include "platform/linux/QtStatusItem.h"

namespace pavlune::platform::linux_ {

// Creates a new tray-backed item on each call; nothing is cached, so equal names give separate
// items.
std::shared_ptr<platform::StatusItem> QtStatusBar::makeStatusItem(const std::string& autosaveName) {
    return std::make_shared<QtStatusItem>(autosaveName);
}

}  // namespace pavlune::platform::linux_
