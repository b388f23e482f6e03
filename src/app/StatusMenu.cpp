// Status item icon, tooltip and menu contents.
#include "app/StatusMenu.h"

#include "platform/Services.h"
#include "settings/L10n.h"

namespace pavlune {

namespace {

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
        if (!bar) return;
        statusItem_ = bar->makeStatusItem(autosaveName);
    }
    updateMenuBarIconForSecureInput(false);
    rebuildMenu({});
}

void StatusMenu::updateMenuBarIconForSecureInput(bool stuck) {
    if (!statusItem_) return;
    statusItem_->setIcon(stuck ? platform::StatusIcon::warning : platform::StatusIcon::grid, accessibilityDescription);
    statusItem_->setToolTip(stuck ? L10n::secureInputTitle() : std::string());
}

void StatusMenu::rebuildMenu(const SecureInputState& state) {
    if (!statusItem_) return;
    statusItem_->setMenu(menuItems(state, actions_));
}

std::vector<platform::MenuItem> StatusMenu::menuItems(const SecureInputState& state, const Actions& actions) {
    std::vector<platform::MenuItem> items;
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
