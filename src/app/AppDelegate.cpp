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
#include "update/UpdateInstaller.h"

namespace pavlune {

namespace {
// Wires the switcher, tray menu, hotkey warning and Secure Input monitor together and carries them
// from launch to termination. create() connects callbacks first, applicationDidFinishLaunching()
// then starts the parts in a fixed order, and applicationWillTerminate() stops them and flushes
// the settings. Reports from the monitor land in isSecureInputStuck and secureInputCulprit, which
// the icon, menu and alerts read back together with the taken hotkey. Platform services may be
// absent, so the methods test for them and quietly do less. Callbacks hold the delegate weakly, so
// one that fires after its end does nothing.
constexpr double updateCheckDelay = 3.0;
}

// Construction takes two steps because the callbacks need a weak pointer, which exists once a
// shared_ptr owns the object. The constructor is private, hence the plain new instead of
// make_shared. The menu and the conflict are owned by the delegate, so a strong pointer in their
// callbacks would form a cycle and keep it alive for good.
std::shared_ptr<AppDelegate> AppDelegate::create(Parts parts) {
    auto delegate = std::shared_ptr<AppDelegate>(new AppDelegate(std::move(parts)));
    std::weak_ptr<AppDelegate> weak = delegate;
    // Turns a member function into a callback that locks the delegate for the length of the call
    // and does nothing once it is gone.
    auto action = [weak](void (AppDelegate::*method)()) {
        return [weak, method] {
            if (auto self = weak.lock()) ((*self).*method)();
        };
    };
    // The callbacks are matched to the fields by position. They have one common type, so the
    // compiler would accept a swapped pair, and a menu item would then run the wrong action.
    delegate->statusMenu_ = std::make_unique<StatusMenu>(StatusMenu::Actions{
        action(&AppDelegate::showSecureInputInfo),
        action(&AppDelegate::showAbout),
        action(&AppDelegate::showSettings),
        action(&AppDelegate::checkForUpdates),
        action(&AppDelegate::quit),
        action(&AppDelegate::showHotkeyInfo),
    });
    // The first hook answers whether the hotkey could be taken now; a delegate that is gone counts
    // as no. The last one redraws both icon and menu, since each shows the taken hotkey.
    delegate->hotkeyConflict = HotkeyConflict::create(HotkeyConflict::Hooks{
        [weak] {
            auto self = weak.lock();
            return self && self->switcherManager->retryTap();
        },
        action(&AppDelegate::showSettings),
        [weak] {
            if (auto self = weak.lock()) {
                self->updateMenuBarIconForSecureInput(self->isSecureInputStuck);
                self->rebuildMenu();
            }
        },
    });
    // The conflict records the hotkey before the notification goes out. The notification has its
    // own conditions and is posted whether or not the conflict shows its alert.
    delegate->switcherManager->onHotkeyTaken = [weak](const std::string& hotkey) {
        auto self = weak.lock();
        if (!self) return;
        self->hotkeyConflict->hotkeyTaken(hotkey);
        self->notifyWithoutTray(hotkey);
    };
    return delegate;
}

// Members are initialised in the order the class declares them, not the order written here. parts_
// is declared after switcherManager, so parts.panel is still intact when read; moving parts_ ahead
// in the class would hand the switcher an emptied panel.
AppDelegate::AppDelegate(Parts parts)
    : switcherManager(AppSwitcherManager::create(RunningAppProvider::create(), parts.panel,
                                                 KeyboardEventHandler::shared())),
      secureInputMonitor(SecureInputMonitor::create()),
      parts_(std::move(parts)) {}

// An empty result means the application keeps running; a status means the process ends with it.
// The login arguments are handled first, so such a run returns before an icon, the switcher or an
// observer has been set up.
std::optional<int> AppDelegate::applicationDidFinishLaunching(const std::vector<std::string>& arguments) {
    auto print = parts_.printLine ? parts_.printLine : [](const std::string&) {};
    if (auto status = MenuBarBoot::handleLoginArguments(arguments, print)) return status;
    MenuBarBoot::seedPosition();
    MenuBarBoot::ensureRegistered();
    platform::log("[Pavlune] applicationDidFinishLaunching");
    setupMenuBarIcon();
    platform::log("[Pavlune] メニューバーアイコン設定完了");
    // Before the switcher starts, so that a hotkey it finds taken is told after it.
    trayAvailable_ = !trayMissing();
    noticeMissingTray();
    switcherManager->start();
    platform::log("[Pavlune] 起動完了");
    setupSecureInputMonitor();

    // An installed update has started its new instance: end this one the normal way.
    std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
    // Goes through quit(), so an update ends the process by the same path as the menu's item.
    UpdateChecker::shared().onReadyToTerminate = [weakSelf] {
        if (auto self = weakSelf.lock()) self->quit();
    };
    auto& platform = platform::services();
    if (platform.mainBundle && platform.mainBundle->isInstalled()) {
        // A package's files are the package manager's: no update of ours ever left anything there.
        if (platform.mainBundle->isAppBundle()) UpdateInstaller::removeLeftovers();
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

// The switcher and the monitor's timer stop before the settings are written. The observer goes
// before the held-back write, because a change notice from that write would otherwise rebuild the
// menu during shutdown.
void AppDelegate::applicationWillTerminate() {
    switcherManager->stop();
    if (secureInputMonitor->timer) {
        secureInputMonitor->timer->invalidate();
        secureInputMonitor->timer.reset();
    }
    // A slider run still held back is written now, and every queued write reaches the disk before the end;
    // the menu need not hear of it any more.
    settingsObserver_.reset();
    Settings::shared().writePendingChanges();
    Settings::shared().synchronize();
}

void AppDelegate::setupMenuBarIcon() { statusMenu_->setupMenuBarIcon(); }

// hotkeyConflict is empty until create() assigns it, which is after the menu is built; until then
// this reads as no hotkey taken.
void AppDelegate::updateMenuBarIconForSecureInput(bool stuck) {
    statusMenu_->updateMenuBarIcon(stuck, hotkeyConflict ? hotkeyConflict->takenHotkey() : std::nullopt);
}

// Builds the menu from the stored state, so callers must update isSecureInputStuck and
// secureInputCulprit first. Without a culprit the name stays empty.
void AppDelegate::rebuildMenu() {
    StatusMenu::SecureInputState state;
    state.isStuck = isSecureInputStuck;
    if (secureInputCulprit) state.culpritName = secureInputCulprit->displayName;
    statusMenu_->rebuildMenu(state, hotkeyConflict ? hotkeyConflict->takenHotkey() : std::nullopt);
}

void AppDelegate::trayAvailabilityChanged(bool available, bool iconNeedsRestart) {
    // Reported by the watch of the tray's own protocol, before the toolkit may have heard of it.
    if (trayAvailable_ == available) return;
    // trayAvailable_ is empty until launch sets it, and an empty value equals neither true nor
    // false, so a report arriving before that is logged too.
    trayAvailable_ = available;
    if (!available) {
        return platform::log("[Pavlune] The tray went away, so Pavlune's icon and its menu cannot be shown; "
                             "launching Pavlune again shows its settings");
    }
    platform::log(iconNeedsRestart ? "[Pavlune] A tray is there now; Pavlune's icon shows in it from its next start"
                                   : "[Pavlune] A tray is there now: Pavlune's icon and its menu show in it");
}

// A platform without a status bar service does not count as missing a tray: true needs a service
// that says no tray is available.
bool AppDelegate::trayMissing() const {
    auto statusBar = platform::services().statusBar;
    return statusBar && !statusBar->isTrayAvailable();
}

// Shown once across runs: the setting is stored right after posting. A run that fails one of the
// conditions leaves it unset, so a later run can still give the notice.
void AppDelegate::noticeMissingTray() {
    auto notifications = platform::services().notifications;
    if (!trayMissing() || !runsInstalled() || !notifications || Settings::shared().noTrayNoticeShown()) return;
    platform::NotificationRequest request;
    request.identifier = noTrayCategoryID;
    request.title = L10n::noTrayNoticeTitle();
    // Any stored value other than "alt" is named Super, the same reading that HotkeyConflict uses.
    request.body = L10n::noTrayNoticeBody(Settings::shared().switcherModifier() == "alt" ? "Alt" : "Super");
    notifications->post(request);
    Settings::shared().setNoTrayNoticeShown();
    platform::log("[Pavlune] No tray on this desktop: a notification said once how to reach the settings");
}

// Remembers just the last combination told: Super+Tab reported twice gives one notification, while
// Super+Tab, Alt+Tab, Super+Tab gives three. With a tray present nothing is remembered, so the
// next report after the tray has gone is still told.
void AppDelegate::notifyWithoutTray(const std::string& takenHotkey) {
    auto notifications = platform::services().notifications;
    if (!trayMissing() || !runsInstalled() || !notifications || notifiedHotkey_ == takenHotkey) return;
    // Once per combination: the retries that follow report the same one.
    notifiedHotkey_ = takenHotkey;
    platform::NotificationRequest request;
    request.identifier = hotkeyCategoryID;
    request.title = L10n::hotkeyTakenTitle(takenHotkey);
    request.body = L10n::hotkeyTakenNotificationBody(takenHotkey);
    notifications->post(request);
}

bool AppDelegate::runsInstalled() const {
    auto bundle = platform::services().mainBundle;
    return bundle && bundle->isInstalled();
}

// Handlers for notifications and stuck reports are in place before start(), so an early report is
// not lost. Outside an installation the notification part is skipped, yet the monitor still runs
// and drives the icon and menu.
void AppDelegate::setupSecureInputMonitor() {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    auto notifications = platform::services().notifications;
    if (!runsInstalled()) {
        platform::log("[Pavlune] .appバンドル外実行のため通知機能を無効化（メニューバー⚠️警告のみ動作）");
    } else if (notifications) {
        notifications->onAction = [weak](const std::string& actionIdentifier) {
            if (auto self = weak.lock()) self->userNotificationCenterDidReceive(actionIdentifier);
        };
        registerSecureInputNotificationCategory();
        // A refusal only leaves posted notifications unseen.
        notifications->requestAuthorization([](bool) {});
    }
    // Both fields are stored before the redraw because rebuildMenu() reads them. The end of a
    // stuck state also comes through here: it replaces the culprit with whatever is passed and
    // posts no notification.
    secureInputMonitor->onStuckChanged = [weak](bool stuck, std::optional<SecureInputCulprit> culprit) {
        auto self = weak.lock();
        if (!self) return;
        self->isSecureInputStuck = stuck;
        self->secureInputCulprit = culprit;
        self->updateMenuBarIconForSecureInput(stuck);
        self->rebuildMenu();
        if (stuck) self->postSecureInputNotification(culprit);
    };
    secureInputMonitor->start();
    // Two sources feed reportBlockedAttempt(): the switcher's own event handler, and the
    // platform's query where there is one.
    switcherManager->eventHandler->onCmdReleasedWithoutKey = [weak] {
        if (auto self = weak.lock()) self->secureInputMonitor->reportBlockedAttempt();
    };
    if (auto query = platform::services().secureInput) {
        query->onBlockedAttempt = [weak] {
            if (auto self = weak.lock()) self->secureInputMonitor->reportBlockedAttempt();
        };
    }
}

// Called at setup and again on each settings change, so the action's title is looked up anew and
// follows a change in the texts.
void AppDelegate::registerSecureInputNotificationCategory() {
    auto notifications = platform::services().notifications;
    if (!runsInstalled() || !notifications) return;
    platform::NotificationCategory category;
    category.identifier = secureInputCategoryID;
    category.actionIdentifier = secureInputResolveActionID;
    category.actionTitle = L10n::secureInputResolveAction();
    notifications->setCategory(category);
}

// With no culprit the texts are asked for without a name, and the notification carries no action.
void AppDelegate::postSecureInputNotification(const std::optional<SecureInputCulprit>& culprit) {
    auto notifications = platform::services().notifications;
    if (!runsInstalled() || !notifications) return;
    std::optional<std::string> name;
    if (culprit) name = culprit->displayName;
    platform::NotificationRequest request;
    request.identifier = secureInputCategoryID;
    request.title = L10n::secureInputTitle(name);
    request.body = L10n::secureInputMessage(name);
    // Only a known password manager gets the quit action.
    if (culprit && culprit->isKnownPasswordManager) request.categoryIdentifier = secureInputCategoryID;
    notifications->post(request);
}

// A plain click arrives with another identifier and is ignored. If the fresh search finds no
// holder, the user gets the not-resolved alert and nothing is terminated.
void AppDelegate::userNotificationCenterDidReceive(const std::string& actionIdentifier) {
    if (actionIdentifier != secureInputResolveActionID) return;
    // The holder may have changed since the notification was shown: search afresh.
    auto fresh = SecureInputMonitor::identifyCulprit();
    if (!fresh) return showSecureInputNotResolvedAlert();
    secureInputCulprit = fresh;
    resolveSecureInput(*fresh);
}

void AppDelegate::showSecureInputInfo() {
    // A search that finds nothing keeps the holder last reported, so the alert can still name it.
    if (auto fresh = SecureInputMonitor::identifyCulprit()) secureInputCulprit = fresh;
    auto alerts = platform::services().alerts;
    if (!alerts) return;
    std::optional<std::string> name;
    if (secureInputCulprit) name = secureInputCulprit->displayName;
    platform::Alert alert;
    alert.messageText = L10n::secureInputTitle();
    alert.informativeText = L10n::secureInputMessage(name);
    alert.style = platform::AlertStyle::warning;
    if (secureInputCulprit && secureInputCulprit->isKnownPasswordManager) {
        // The process the button names is the one quit, even if a report changes the field meanwhile.
        const SecureInputCulprit shown = *secureInputCulprit;
        alert.buttons = {L10n::secureInputQuitButton(shown.displayName), L10n::closeButton()};
        // The answer is the index into buttons, so 0 is the quit button because it is listed
        // first. Reordering the list would make closing the alert quit the program.
        if (alerts->runModal(alert) == 0) resolveSecureInput(shown);
        return;
    }
    alerts->runModal(alert);
}

// Runs in three stages: the identity check here, termination and waiting in the background, and
// the result alert back on the main thread. Success means the keyboard was released, not merely
// that the process ended.
void AppDelegate::resolveSecureInput(const SecureInputCulprit& culprit) {
    auto scheduler = platform::services().scheduler;
    if (!scheduler) return;
    // A pid is reused once its process is gone: never signal a process other than the one named. A holder that
    // is already gone has done what quitting it would do; only the keyboard's release is left to see.
    const bool alreadyGone = !SecureInputMonitor::isSameProcess(culprit);
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    scheduler->background(platform::Qos::userInitiated, [culprit, weak, alreadyGone] {
        auto finish = [culprit, weak](bool resolved) {
            if (auto main = platform::services().scheduler) {
                main->post([culprit, weak, resolved] {
                    if (auto self = weak.lock()) self->showSecureInputResolution(resolved, culprit);
                });
            }
        };
        if (alreadyGone) return SecureInputMonitor::waitUntilReleased(6.0, finish);
        SecureInputMonitor::terminate(culprit, [finish](bool exited) {
            // A process that did not exit fails at once; the wait for release starts after a
            // confirmed exit.
            if (!exited) return finish(false);
            SecureInputMonitor::waitUntilReleased(6.0, finish);
        });
    });
}

// Reached on the main thread through the finish callback, as the end of resolveSecureInput().
void AppDelegate::showSecureInputResolution(bool resolved, const SecureInputCulprit& culprit) {
    if (!resolved) return showSecureInputNotResolvedAlert();
    auto alerts = platform::services().alerts;
    if (!alerts) return;
    platform::Alert alert;
    alert.messageText = L10n::secureInputResolvedTitle();
    alert.informativeText = L10n::secureInputResolvedMessage(culprit.displayName);
    alert.style = platform::AlertStyle::informational;
    alerts->runModal(alert);
}

void AppDelegate::showSecureInputNotResolvedAlert() {
    auto alerts = platform::services().alerts;
    if (!alerts) return;
    platform::Alert alert;
    alert.messageText = L10n::secureInputNotResolvedTitle();
    alert.informativeText = L10n::secureInputNotResolvedMessage();
    alert.style = platform::AlertStyle::warning;
    alerts->runModal(alert);
}

void AppDelegate::showHotkeyInfo() {
    if (hotkeyConflict) hotkeyConflict->showInfo();
}

// The menu is rebuilt here even when no hotkey is taken, since the conflict does nothing in that
// case.
void AppDelegate::settingsDidChange() {
    // A new modifier may be free: the switcher tries it before the menu is rebuilt.
    if (hotkeyConflict) hotkeyConflict->settingsDidChange();
    rebuildMenu();
    registerSecureInputNotificationCategory();
}

void AppDelegate::showAbout() {
    auto alerts = platform::services().alerts;
    if (!alerts) return;
    platform::Alert alert;
    alert.messageText = "Pavlune";
    alert.informativeText = L10n::aboutDescription();
    alert.style = platform::AlertStyle::informational;
    alerts->runModal(alert);
}

// The window is built on first use and then kept, so later calls show the same one. Without a
// factory, or if it returns null, nothing happens and the next call tries again.
void AppDelegate::showSettings() {
    if (!settingsWindowController_ && parts_.makeSettingsWindow) settingsWindowController_ = parts_.makeSettingsWindow();
    if (settingsWindowController_) settingsWindowController_->showWindow();
}

// The user's own request passes false, where the check scheduled at launch passes true.
void AppDelegate::checkForUpdates() { UpdateChecker::shared().checkForUpdates(false); }

// Merely asks for the end: the cleanup is in applicationWillTerminate(), which the event loop's
// termination runs.
void AppDelegate::quit() {
    if (parts_.terminateApplication) parts_.terminateApplication();
}

}  // namespace pavlune
