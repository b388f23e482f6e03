// Gesture wiring and the show / activate / quit operations of the switcher.
#include "switcher/AppSwitcherManager.h"

#include "model/MruOrder.h"
#include "model/WindowRestorer.h"
#include "platform/Services.h"
#include "settings/Settings.h"
#include "switcher/AccessibilityChecker.h"
#include "tallwick/Tallwick.h"

namespace pavlune {

namespace {

constexpr double tapCheckInterval = 5.0;
constexpr double badgeRefreshInterval = 2.0;

platform::RunningApplicationRef runningApplication(pid_t pid) {
    auto workspace = platform::services().workspace;
    return workspace ? workspace->runningApplication(pid) : nullptr;
}

}  // namespace

std::shared_ptr<AppSwitcherManager> AppSwitcherManager::create(std::shared_ptr<RunningAppProvider> appProvider,
                                                               std::shared_ptr<SwitcherPanelView> panel,
                                                               std::shared_ptr<KeyboardEventHandler> eventHandler) {
    return std::shared_ptr<AppSwitcherManager>(
        new AppSwitcherManager(std::move(appProvider), std::move(panel), std::move(eventHandler)));
}

AppSwitcherManager::AppSwitcherManager(std::shared_ptr<RunningAppProvider> provider,
                                       std::shared_ptr<SwitcherPanelView> switcherPanel,
                                       std::shared_ptr<KeyboardEventHandler> handler)
    : appProvider(std::move(provider)), panel(std::move(switcherPanel)), eventHandler(std::move(handler)) {}

void AppSwitcherManager::start() {
    AccessibilityChecker::ensureAccessibility();
    installCallbacks();

    std::weak_ptr<AppSwitcherManager> weakSelf = weak_from_this();
    if (auto workspace = platform::services().workspace) {
        activationObserver_ = workspace->observe(platform::WorkspaceNotice::didActivate,
                                                 [weakSelf](platform::RunningApplicationRef app) {
                                                     if (auto self = weakSelf.lock()) self->appDidActivate(app);
                                                 });
        terminationObserver_ = workspace->observe(platform::WorkspaceNotice::didTerminate,
                                                  [weakSelf](platform::RunningApplicationRef app) {
                                                      if (auto self = weakSelf.lock()) self->appDidTerminate(app);
                                                  });
    }

    if (!eventHandler->start()) reportTapFailure();

    // Never invalidated: after stop() it simply finds no tap.
    platform::services().scheduler->repeatingTimer(tapCheckInterval, [weakSelf] {
        auto self = weakSelf.lock();
        if (!self) return;
        auto tap = self->eventHandler->eventTap.load();
        if (tap && !tap->isEnabled()) {
            platform::log("CGEventTapが無効化されていたため再有効化");
            tap->setEnabled(true);
        }
    });

    Tallwick::shared().startPeriodicUpdate(badgeRefreshInterval);
}

void AppSwitcherManager::reportTapFailure() {
    // The permission advice fits only a tap that could not be made; a taken hotkey is a matter for the user.
    const auto taken = eventHandler->takenHotkey;
    if (!taken) {
        platform::log("CGEventTapの開始に失敗。アクセシビリティ権限を確認してください。");
        return;
    }
    platform::log("[Pavlune] " + *taken + " is taken by another program; the switcher waits for it");
    if (onHotkeyTaken) onHotkeyTaken(*taken);
}

bool AppSwitcherManager::retryTap() {
    if (eventHandler->eventTap.load()) return true;
    if (eventHandler->start()) {
        platform::log("[Pavlune] The switcher hotkey is free again; the switcher is on");
        return true;
    }
    reportTapFailure();
    return false;
}

void AppSwitcherManager::installCallbacks() {
    std::weak_ptr<AppSwitcherManager> weakSelf = weak_from_this();
    auto with = [weakSelf](auto action) {
        return [weakSelf, action] {
            if (auto self = weakSelf.lock()) action(*self);
        };
    };
    auto& handler = *eventHandler;
    handler.onCmdTabPressed = with([](AppSwitcherManager& self) { self.showSwitcher(); });
    handler.onTabPressed = with([](AppSwitcherManager& self) { self.panel->selectNext(); });
    handler.onShiftTabPressed = with([](AppSwitcherManager& self) { self.panel->selectPrevious(); });
    handler.onCmdReleased = with(
        [](AppSwitcherManager& self) { self.activateSelectedApp(self.eventHandler->triggeringEventTime); });
    handler.onEscPressed = with([](AppSwitcherManager& self) { self.panel->dismiss(); });
    handler.onArrowUp = with([](AppSwitcherManager& self) { self.panel->selectUp(); });
    handler.onArrowDown = with([](AppSwitcherManager& self) { self.panel->selectDown(); });
    handler.onArrowLeft = with([](AppSwitcherManager& self) { self.panel->selectLeft(); });
    handler.onArrowRight = with([](AppSwitcherManager& self) { self.panel->selectRight(); });
    handler.onNumberPressed = [weakSelf](int digit) {
        if (auto self = weakSelf.lock()) self->numberPressed(digit);
    };
    handler.onQuitPressed = with([](AppSwitcherManager& self) { self.quitSelectedApp(); });
    // Control steps backwards, like Shift-Tab.
    handler.onCtrlPressed = with([](AppSwitcherManager& self) { self.panel->selectPrevious(); });
    panel->onClickActivate = with([](AppSwitcherManager& self) { self.activateSelectedApp(); });
}

void AppSwitcherManager::stop() {
    eventHandler->stop();
    panel->dismiss();
    Tallwick::shared().stopPeriodicUpdate();
    activationObserver_.reset();
    terminationObserver_.reset();
}

void AppSwitcherManager::showSwitcher() {
    // Processes that exited a moment ago, before their exit was reported, are not shown.
    appProvider->refreshApps();
    auto apps = appProvider->appsWithMruOrder();

    std::vector<TallwickApp> query;
    query.reserve(apps.size());
    for (const auto& app : apps) query.push_back({app.name, app.pid, app.bundleIdentifier});
    const auto badges = Tallwick::shared().getBadges(query);
    for (auto& app : apps) {
        auto found = badges.find(app.pid);
        app.badgeLabel = found != badges.end() ? std::optional<std::string>(found->second) : std::nullopt;
    }
    panel->showWithApps(apps);
}

std::optional<AppInfo> AppSwitcherManager::selectedApp() const {
    const int index = panel->selectedIndex();
    const auto& apps = panel->apps();
    if (index < 0 || index >= static_cast<int>(apps.size())) return std::nullopt;
    return apps[static_cast<std::size_t>(index)];
}

void AppSwitcherManager::activateSelectedApp(std::optional<std::uint32_t> eventTime) {
    auto selected = selectedApp();
    panel->dismiss();
    if (!selected) return;
    if (auto app = runningApplication(selected->pid)) {
        app->activate(eventTime);
        WindowRestorer::restoreIfAllMinimized(app);
    }
}

void AppSwitcherManager::numberPressed(int digit) {
    // Keys 1 to 9 pick the first nine icons, 0 the tenth.
    panel->selectIndex(digit == 0 ? 9 : digit - 1);
    eventHandler->isSwitcherActive = false;
    activateSelectedApp(eventHandler->triggeringEventTime);
}

void AppSwitcherManager::quitSelectedApp() {
    auto selected = selectedApp();
    if (!selected) return;
    // An application that has just ended may still be known without anything left to ask: its cell goes when
    // the workspace reports the end.
    auto app = runningApplication(selected->pid);
    if (app && app->terminate()) panel->removeSelectedApp();
}

void AppSwitcherManager::appDidTerminate(const platform::RunningApplicationRef& app) {
    if (app) panel->removeApp(app->processIdentifier());
}

void AppSwitcherManager::appDidActivate(const platform::RunningApplicationRef& app) {
    if (!app) return;
    auto info = appProvider->cachedInfo(*app);
    if (!info) info = AppInfo::from(*app);
    if (!info) return;
    auto& settings = Settings::shared();
    settings.setAppMruOrder(movedToFront(MruOrder::mruKey(*info), settings.appMruOrder()));
}

std::vector<std::string> AppSwitcherManager::movedToFront(const std::string& mruKey,
                                                          const std::vector<std::string>& keys) {
    return MruOrder::movedToFront(mruKey, keys);
}

}  // namespace pavlune
