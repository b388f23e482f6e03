// Plasma's global shortcuts (kglobalaccel, which runs inside KWin): whether an action of KWin's component got
// its key, and which action holds a key when it did not.
#pragma once

#include <optional>
#include <string>

#include "platform/DesktopShortcuts.h"

namespace pavlune::platform::kwin {

class KGlobalAccelShortcuts : public DesktopShortcuts {
public:
    // Whether KWin's action `action` holds `hotkey` ("Super+Tab", "Alt+Shift+Tab"); nothing when kglobalaccel
    // does not know the action (yet) or cannot be asked.
    static std::optional<bool> actionHolds(const std::string& action, const std::string& hotkey);
    // Qt's number for a combination people write as "Super+Tab"; nothing for a key this does not know.
    static std::optional<int> keyCode(const std::string& hotkey);

    std::optional<DesktopShortcut> holderOf(const std::string& hotkey) override;
    // Plasma's shortcuts are changed in System Settings.
    bool release(const DesktopShortcut&, const std::string&) override { return false; }
};

}  // namespace pavlune::platform::kwin
