// Status item icon, tooltip and menu contents.
#include "app/StatusMenu.h"

#include "platform/Services.h"
#include "settings/L10n.h"

namespace pavlune {

namespace {

// Derives the tray's icon, tooltip and menu from two conditions, a stuck Secure Input and a taken
// hotkey. setupMenuBarIcon has to come first, since the update calls do nothing while there is no
// status item. Neither condition is stored, and icon and menu are set by separate calls, so a
// caller passes the current state to both when something changes.
platform::MenuItem item(std::string title, const std::function<void()>& action, std::string keyEquivalent = {}) {
    platform::MenuItem entry;
    entry.title = std::move(title);
    entry.keyEquivalent = std::move(keyEquivalent);
    entry.onSelect = action;
    return entry;
}

platform::MenuItem separator() {
    platform::MenuItem entry;
    entry.isSeparator = true;
    return entry;
}

}  // namespace

void StatusMenu::setupMenuBarIcon() {
    if (!statusItem_) {
        auto bar = platform::services().statusBar;
        // Without a status bar the item stays null, and a later call tries again.
        if (!bar) return;
        statusItem_ = bar->makeStatusItem(autosaveName);
    }
    // A repeated call keeps the existing item but puts it back to the normal icon and menu,
    // dropping a warning shown until then.
    updateMenuBarIconForSecureInput(false);
    rebuildMenu({});
}

void StatusMenu::updateMenuBarIconForSecureInput(bool stuck) { updateMenuBarIcon(stuck, std::nullopt); }

void StatusMenu::updateMenuBarIcon(bool stuck, const std::optional<std::string>& takenHotkey) {
    if (!statusItem_) return;
    const bool warn = stuck || takenHotkey;
    statusItem_->setIcon(warn ? platform::StatusIcon::warning : platform::StatusIcon::grid, accessibilityDescription);
    statusItem_->setToolTip(takenHotkey ? L10n::hotkeyTakenTitle(*takenHotkey)
                            : stuck     ? L10n::secureInputTitle()
                                        : std::string());
}

void StatusMenu::rebuildMenu(const SecureInputState& state, const std::optional<std::string>& takenHotkey) {
    if (!statusItem_) return;
    statusItem_->setMenu(menuItems(state, actions_, takenHotkey));
}

std::vector<platform::MenuItem> StatusMenu::menuItems(const SecureInputState& state, const Actions& actions,
                                                      const std::optional<std::string>& takenHotkey) {
    std::vector<platform::MenuItem> items;
    if (takenHotkey) {
        items.push_back(item(L10n::hotkeyTakenMenuItem(*takenHotkey), actions.onShowHotkeyInfo));
        // The warnings share one separator: with both, the menu starts with hotkey, Secure Input,
        // separator; with the hotkey alone, it starts with hotkey, separator.
        if (!state.isStuck) items.push_back(separator());
    }
    if (state.isStuck) {
        items.push_back(item(L10n::secureInputMenuItem(state.culpritName), actions.onShowSecureInputInfo));
        items.push_back(separator());
    }
    items.push_back(item(L10n::about(), actions.onShowAbout));
    items.push_back(item(L10n::settingsMenu(), actions.onShowSettings, ","));
    items.push_back(item(L10n::checkForUpdates(), actions.onCheckForUpdates));
    items.push_back(separator());
    items.push_back(item(L10n::quit(), actions.onQuit, "q"));
    return items;
}

}  // namespace pavlune
