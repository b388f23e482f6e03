// Makes tray-backed status items.
#include "platform/qt/QtStatusBar.h"

#include "platform/qt/QtStatusItem.h"

namespace pavlune::platform::qt {

std::shared_ptr<platform::StatusItem> QtStatusBar::makeStatusItem(const std::string& autosaveName) {
    return std::make_shared<QtStatusItem>(autosaveName);
}

}  // namespace pavlune::platform::qt
