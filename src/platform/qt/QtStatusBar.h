// The status bar on a Linux desktop: one tray icon per status item.
#pragma once

#include "platform/StatusItem.h"

namespace pavlune::platform::qt {

class QtStatusBar : public platform::StatusBar {
public:
    std::shared_ptr<platform::StatusItem> makeStatusItem(const std::string& autosaveName) override;
    bool isTrayAvailable() const override;
};

}  // namespace pavlune::platform::qt
