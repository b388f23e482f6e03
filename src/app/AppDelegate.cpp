// Launch and termination order, and what the tray menu's items do.
#include "app/AppDelegate.h"

#include "app/MenuBarBoot.h"
#include "model/RunningAppProvider.h"
#include "platform/Services.h"
#include "settings/L10n.h"
#include "settings/NotificationCenter.h"
#include "settings/Settings.h"
#include "switcher/KeyboardEventHandler.h"
#include "update/UpdateChecker.h"

namespace pavlune {

namespace {
constexpr double updateCheckDelay = 3.0;
}

std::shared_ptr<AppDelegate> AppDelegate::create(Parts parts) {
    auto delegate = std::shared_ptr<AppDelegate>(new AppDelegate(std::move(parts)));
    std::weak_ptr<AppDelegate> weak = delegate;
    auto action = [weak](void (AppDelegate::*method)()) {
        return [weak, method] {
            if (auto self = weak.lock()) ((*self).*method)();
        };
    };
    delegate->statusMenu_ = std::make_unique<StatusMenu>(StatusMenu::Actions{
        action(&AppDelegate::showSecureInputInfo),
        action(&AppDelegate::showAbout),
        action(&AppDelegate::showSettings),
        action(&AppDelegate::checkForUpdates),
        action(&AppDelegate::quit),
    });
    return delegate;
}

AppDelegate::AppDelegate(Parts parts)
    : switcherManager(AppSwitcherManager::create(RunningAppProvider::create(), parts.panel,
                                                 KeyboardEventHandler::shared())),
      secureInputMonitor(SecureInputMonitor::create()),
      parts_(std::move(parts)) {}

std::optional<int> AppDelegate::applicationDidFinishLaunching(const std::vector<std::string>& arguments) {
    auto print = parts_.printLine ? parts_.printLine : [](const std::string&) {};
    if (auto status = MenuBarBoot::handleLoginArguments(arguments, print)) return status;
    MenuBarBoot::seedPosition();
    MenuBarBoot::ensureRegistered();
    platform::log("[Pavlune] applicationDidFinishLaunching");
    setupMenuBarIcon();
    platform::log("[Pavlune] メニューバーアイコン設定完了");
    switcherManager->start();
    platform::log("[Pavlune] 起動完了");
    setupSecureInputMonitor();

    // An installed update has started its new instance: end this one the normal way.
    std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
    UpdateChecker::shared().onReadyToTerminate = [weakSelf] {
        if (auto self = weakSelf.lock()) self->quit();
    };
    auto& platform = platform::services();
    if (platform.mainBundle && platform.mainBundle->isAppBundle()) {
        platform.scheduler->postAfter(updateCheckDelay, [] { UpdateChecker::shared().checkForUpdates(true); });
    } else {
        platform::log("[Pavlune] .appバンドル外実行のため自動更新チェックを無効化");
    }

    std::weak_ptr<AppDelegate> weak = weak_from_this();
    settingsObserver_ = NotificationCenter::defaultCenter().addObserver(Settings::changedNotification, [weak] {
        if (auto self = weak.lock()) self->settingsDidChange();
    });
    return std::nullopt;
}

void AppDelegate::applicationWillTerminate() {
    switcherManager->stop();
    if (secureInputMonitor->timer) {
        secureInputMonitor->timer->invalidate();
        secureInputMonitor->timer.reset();
    }
}

void AppDelegate::setupMenuBarIcon() { statusMenu_->setupMenuBarIcon(); }

void AppDelegate::updateMenuBarIconForSecureInput(bool stuck) { statusMenu_->updateMenuBarIconForSecureInput(stuck); }

void AppDelegate::rebuildMenu() {
    StatusMenu::SecureInputState state;
    state.isStuck = isSecureInputStuck;
    if (secureInputCulprit) state.culpritName = secureInputCulprit->displayName;
    statusMenu_->rebuildMenu(state);
}

void AppDelegate::setupSecureInputMonitor() {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    secureInputMonitor->onStuckChanged = [weak](bool stuck, std::optional<SecureInputCulprit> culprit) {
        auto self = weak.lock();
        if (!self) return;
        self->isSecureInputStuck = stuck;
        self->secureInputCulprit = stuck ? culprit : std::nullopt;
        self->updateMenuBarIconForSecureInput(stuck);
        self->rebuildMenu();
    };
    std::weak_ptr<SecureInputMonitor> weakMonitor = secureInputMonitor;
    switcherManager->eventHandler->onCmdReleasedWithoutKey = [weakMonitor] {
        if (auto monitor = weakMonitor.lock()) monitor->reportBlockedAttempt();
    };
    secureInputMonitor->start();
}

void AppDelegate::settingsDidChange() { rebuildMenu(); }

void AppDelegate::showAbout() {
    auto alerts = platform::services().alerts;
    if (!alerts) return;
    platform::Alert alert;
    alert.messageText = "Pavlune";
    alert.informativeText = L10n::aboutDescription();
    alert.style = platform::AlertStyle::informational;
    alerts->runModal(alert);
}

void AppDelegate::showSettings() {
    if (!settingsWindowController_ && parts_.makeSettingsWindow) settingsWindowController_ = parts_.makeSettingsWindow();
    if (settingsWindowController_) settingsWindowController_->showWindow();
}

void AppDelegate::checkForUpdates() { UpdateChecker::shared().checkForUpdates(false); }

void AppDelegate::quit() {
    if (parts_.terminateApplication) parts_.terminateApplication();
}

// The explanation and the offer to quit the holder come with the grab diagnosis.
void AppDelegate::showSecureInputInfo() {}

}  // namespace pavlune
