// Makes tray-backed status items.
#include "platform/qt/QtStatusBar.h"

#include <QSystemTrayIcon>

#include "platform/qt/QtStatusItem.h"

namespace pavlune::platform::qt {

// Gives each caller a new tray-backed item without keeping a reference, and asks Qt afresh on each
// call whether a tray exists.
std::shared_ptr<platform::StatusItem> QtStatusBar::makeStatusItem(const std::string& autosaveName) {
    return std::make_shared<QtStatusItem>(autosaveName);
}

bool QtStatusBar::isTrayAvailable() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

}  // namespace pavlune::platform::qt
