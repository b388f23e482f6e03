// The status item in the tray: its icon, tooltip and menu.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/StatusItem.h"

namespace pavlune {

class StatusMenu {
public:
    static constexpr const char* autosaveName = "Pavlune";
    static constexpr const char* accessibilityDescription = "Pavlune";

    // The delegate's menu actions.
    struct Actions {
        std::function<void()> onShowSecureInputInfo;
        std::function<void()> onShowAbout;
        std::function<void()> onShowSettings;
        std::function<void()> onCheckForUpdates;
        std::function<void()> onQuit;
        std::function<void()> onShowHotkeyInfo;
    };

    // What the first menu item depends on: a stuck Secure Input and the name of its holder, if known.
    struct SecureInputState {
        bool isStuck = false;
        std::optional<std::string> culpritName;
    };

    explicit StatusMenu(Actions actions) : actions_(std::move(actions)) {}

    // Makes the status item once, then shows the normal icon and menu.
    void setupMenuBarIcon();
    // Warning icon and tooltip while stuck, the grid and no tooltip otherwise.
    void updateMenuBarIconForSecureInput(bool stuck);
    // The same, where a hotkey another program holds ("Super+Tab") also warns, and its tooltip comes first: without
    // the hotkey the switcher is off whatever else holds the keyboard.
    void updateMenuBarIcon(bool stuck, const std::optional<std::string>& takenHotkey);
    // Builds a new menu in the current language and installs it.
    void rebuildMenu(const SecureInputState& state, const std::optional<std::string>& takenHotkey = std::nullopt);

    // The menu for a state, top to bottom.
    static std::vector<platform::MenuItem> menuItems(const SecureInputState& state, const Actions& actions,
                                                     const std::optional<std::string>& takenHotkey = std::nullopt);

    const std::shared_ptr<platform::StatusItem>& statusItem() const { return statusItem_; }

private:
    Actions actions_;
    std::shared_ptr<platform::StatusItem> statusItem_;
};

}  // namespace pavlune
