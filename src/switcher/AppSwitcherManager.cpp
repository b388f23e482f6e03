// Gesture wiring and the show / activate / quit operations of the switcher.
#include "switcher/AppSwitcherManager.h"

#include <algorithm>

#include "model/MruOrder.h"
#include "model/WindowRestorer.h"
#include "platform/Services.h"
#include "settings/Settings.h"
#include "switcher/AccessibilityChecker.h"
#include "tallwick/Tallwick.h"

namespace pavlune {

namespace {

// Seconds between two looks at the event tap in start(), so a tap that gets disabled stays off for
// about five seconds at most.
constexpr double tapCheckInterval = 5.0;
constexpr double badgeRefreshInterval = 2.0;

// Null both without a workspace service and when the workspace hands back nothing for the pid, so
// callers test the result before using it.
platform::RunningApplicationRef runningApplication(pid_t pid) {
    auto workspace = platform::services().workspace;
    return workspace ? workspace->runningApplication(pid) : nullptr;
}

}  // namespace

// The manager has to be owned by a shared_ptr: start() and installCallbacks() take
// weak_from_this(), which is empty without such an owner, and every callback would then do
// nothing.
std::shared_ptr<AppSwitcherManager> AppSwitcherManager::create(std::shared_ptr<RunningAppProvider> appProvider,
                                                               std::shared_ptr<SwitcherPanelView> panel,
                                                               std::shared_ptr<KeyboardEventHandler> eventHandler) {
    return std::shared_ptr<AppSwitcherManager>(
        new AppSwitcherManager(std::move(appProvider), std::move(panel), std::move(eventHandler)));
}

// Only stores its parts. Callbacks cannot be wired here, because weak_from_this() stays empty
// until create() has put the object into its shared_ptr.
AppSwitcherManager::AppSwitcherManager(std::shared_ptr<RunningAppProvider> provider,
                                       std::shared_ptr<SwitcherPanelView> switcherPanel,
                                       std::shared_ptr<KeyboardEventHandler> handler)
    : appProvider(std::move(provider)), panel(std::move(switcherPanel)), eventHandler(std::move(handler)) {}

// The permission step comes first and may block on an alert. The callbacks are installed before
// the event handler starts, so the first key already finds its action.
void AppSwitcherManager::start() {
    AccessibilityChecker::ensureAccessibility();
    installCallbacks();

    // The observers and the timer hold the manager weakly: they do not keep it alive, and a notice
    // that comes after its end does nothing.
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
        windowsObserver_ = workspace->observe(platform::WorkspaceNotice::windowsDidChange,
                                              [weakSelf](platform::RunningApplicationRef app) {
                                                  if (auto self = weakSelf.lock()) self->windowsDidChange(app);
                                              });
    }

    // A failure does not end the start. The timer and the badge updates are still set up, so a tap
    // made later by retryTap() is watched without further steps.
    if (!eventHandler->start()) reportTapFailure();

    // Never invalidated: after stop() it simply finds no tap.
    platform::services().scheduler->repeatingTimer(tapCheckInterval, [weakSelf] {
        auto self = weakSelf.lock();
        if (!self) return;
        auto tap = self->eventHandler->eventTap.load();
        // Only an existing tap is switched on again; making a missing one is left to retryTap().
        if (tap && !tap->isEnabled()) {
            platform::log("CGEventTapが無効化されていたため再有効化");
            tap->setEnabled(true);
        }
    });

    Tallwick::shared().startPeriodicUpdate(badgeRefreshInterval);
}

// Called after a failed eventHandler->start(), whose takenHotkey tells the two causes apart. Only
// a taken hotkey reaches onHotkeyTaken; the other cause is just logged.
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

// True when a tap exists already or could be made now, so repeated calls do no harm to a running
// tap. Each failed try reports again, and with a taken hotkey that means another onHotkeyTaken
// call.
bool AppSwitcherManager::retryTap() {
    if (eventHandler->eventTap.load()) return true;
    if (eventHandler->start()) {
        platform::log("[Pavlune] The switcher hotkey is free again; the switcher is on");
        return true;
    }
    reportTapFailure();
    return false;
}

// The manager owns the handler and the panel, and they own these callbacks. Capturing a shared_ptr
// here would close a cycle and none of them would ever be freed; hence the weak pointer.
void AppSwitcherManager::installCallbacks() {
    std::weak_ptr<AppSwitcherManager> weakSelf = weak_from_this();
    // Turns an action on the manager into a callable without arguments that locks the weak pointer
    // for the length of the call. The digit callback takes an argument and is therefore written
    // out.
    auto with = [weakSelf](auto action) {
        return [weakSelf, action] {
            if (auto self = weakSelf.lock()) action(*self);
        };
    };
    auto& handler = *eventHandler;
    handler.onCmdTabPressed = with([](AppSwitcherManager& self) { self.showSwitcher(); });
    // The strip gets the key first: moveInStrip() returns false when no strip is there to move in,
    // and only then does the grid's selection move.
    handler.onTabPressed = with([](AppSwitcherManager& self) {
        if (!self.moveInStrip(false)) self.panel->selectNext();
    });
    handler.onShiftTabPressed = with([](AppSwitcherManager& self) {
        if (!self.moveInStrip(true)) self.panel->selectPrevious();
    });
    handler.onCmdReleased = with(
        [](AppSwitcherManager& self) { self.activateSelectedApp(self.eventHandler->triggeringEventTime); });
    handler.onEscPressed = with([](AppSwitcherManager& self) {
        self.forgetWindowStrip();
        self.panel->dismiss();
    });
    // In the strip only left and right move; up and down would leave the strip's application behind.
    handler.onArrowUp = with([](AppSwitcherManager& self) {
        if (!self.strip_) self.panel->selectUp();
    });
    handler.onArrowDown = with([](AppSwitcherManager& self) {
        if (!self.strip_) self.panel->selectDown();
    });
    handler.onArrowLeft = with([](AppSwitcherManager& self) {
        if (!self.moveInStrip(true)) self.panel->selectLeft();
    });
    handler.onArrowRight = with([](AppSwitcherManager& self) {
        if (!self.moveInStrip(false)) self.panel->selectRight();
    });
    handler.onNumberPressed = [weakSelf](int digit) {
        if (auto self = weakSelf.lock()) self->numberPressed(digit);
    };
    handler.onQuitPressed = with([](AppSwitcherManager& self) { self.quitSelectedApp(); });
    // Control steps backwards, like Shift-Tab.
    handler.onCtrlPressed = with([](AppSwitcherManager& self) {
        if (!self.moveInStrip(true)) self.panel->selectPrevious();
    });
    handler.onWindowKeyPressed = with([](AppSwitcherManager& self) { self.windowKeyPressed(false); });
    handler.onShiftWindowKeyPressed = with([](AppSwitcherManager& self) { self.windowKeyPressed(true); });
    // Unlike onEscPressed, this closes the strip alone and does not dismiss the panel.
    handler.onWindowStripEscPressed = with([](AppSwitcherManager& self) { self.closeWindowStrip(); });
    handler.onCloseWindowPressed = with([](AppSwitcherManager& self) { self.closeSelectedWindow(); });
    panel->onClickActivate = with([](AppSwitcherManager& self) {
        // A click ends the gesture, as a digit does: the release that follows must not activate a second time
        // (the application's front window, not the window clicked in the strip).
        self.eventHandler->isSwitcherActive = false;
        self.activateSelectedApp();
    });
}

// Forgetting the strip also moves the generation on, so pictures still being fetched are dropped
// when they arrive. Resetting the observers ends the workspace notices that start() asked for.
void AppSwitcherManager::stop() {
    eventHandler->stop();
    forgetWindowStrip();
    panel->dismiss();
    Tallwick::shared().stopPeriodicUpdate();
    activationObserver_.reset();
    terminationObserver_.reset();
    windowsObserver_.reset();
}

// A strip left from an earlier gesture is forgotten first; otherwise the next Tab would move in it
// instead of in the grid.
void AppSwitcherManager::showSwitcher() {
    forgetWindowStrip();
    // Processes that exited a moment ago, before their exit was reported, are not shown.
    appProvider->refreshApps();
    auto apps = appProvider->appsWithMruOrder();

    // The badges of all listed applications are asked for in one call and matched back by pid.
    std::vector<TallwickApp> query;
    query.reserve(apps.size());
    for (const auto& app : apps) query.push_back({app.name, app.pid, app.bundleIdentifier});
    const auto badges = Tallwick::shared().getBadges(query);
    for (auto& app : apps) {
        auto found = badges.find(app.pid);
        // Written for applications without a badge too, which clears a label the entry may already
        // carry.
        app.badgeLabel = found != badges.end() ? std::optional<std::string>(found->second) : std::nullopt;
    }
    panel->showWithApps(apps);
}

// Returns a copy, so callers can go on using it after the panel is dismissed or the cell removed.
// Nothing when the panel's index lies outside its list, as with an empty list.
std::optional<AppInfo> AppSwitcherManager::selectedApp() const {
    const int index = panel->selectedIndex();
    const auto& apps = panel->apps();
    if (index < 0 || index >= static_cast<int>(apps.size())) return std::nullopt;
    return apps[static_cast<std::size_t>(index)];
}

// Both choices are read before anything is put away: forgetWindowStrip() clears strip_, after
// which selectedWindow() could only return null and the window chosen in the strip would be lost.
void AppSwitcherManager::activateSelectedApp(std::optional<std::uint32_t> eventTime) {
    auto selected = selectedApp();
    auto window = selectedWindow();
    forgetWindowStrip();
    panel->dismiss();
    // The window chosen in the strip, exactly; its application when the window could not be asked.
    if (window && window->activate(eventTime)) return;
    if (!selected) return;
    if (auto app = runningApplication(selected->pid)) {
        app->activate(eventTime);
        // Reached only on the application path; a window that was activated itself has returned
        // above.
        WindowRestorer::restoreIfAllMinimized(app);
    }
}

// A digit picks an application even while a strip is open. The strip is forgotten before the
// activation so that selectedWindow() is null and no strip window is brought forward instead.
// Digit 3 gives index 2, digit 0 index 9.
void AppSwitcherManager::numberPressed(int digit) {
    // Keys 1 to 9 pick the first nine icons, 0 the tenth.
    forgetWindowStrip();
    panel->closeWindowStrip();
    panel->selectIndex(digit == 0 ? 9 : digit - 1);
    eventHandler->isSwitcherActive = false;
    activateSelectedApp(eventHandler->triggeringEventTime);
}

// The cell goes as soon as terminate() accepts the request, without waiting for the exit. When it
// refuses, both the cell and the strip stay.
void AppSwitcherManager::quitSelectedApp() {
    auto selected = selectedApp();
    if (!selected) return;
    // An application that has just ended may still be known without anything left to ask: its cell goes when
    // the workspace reports the end.
    auto app = runningApplication(selected->pid);
    if (!app || !app->terminate()) return;
    if (strip_ && strip_->app.pid == selected->pid) closeWindowStrip();
    panel->removeSelectedApp();
}

void AppSwitcherManager::appDidTerminate(const platform::RunningApplicationRef& app) {
    if (!app) return;
    // Compared by pid, because the application that ended need not be the one whose windows are
    // shown.
    if (strip_ && strip_->app.pid == app->processIdentifier()) closeWindowStrip();
    panel->removeApp(app->processIdentifier());
}

// The first press opens the strip, since there is nothing to move in yet; later presses step
// through it.
void AppSwitcherManager::windowKeyPressed(bool backwards) {
    if (!moveInStrip(backwards)) openWindowStrip(backwards);
}

// The result tells whether the strip took the key. It needs both the manager's strip_ and a chosen
// window in the panel; if either is missing, the caller handles the key itself.
bool AppSwitcherManager::moveInStrip(bool backwards) {
    if (!strip_ || !panel->selectedWindowIndex()) return false;
    if (backwards) {
        panel->selectPreviousWindow();
    } else {
        panel->selectNextWindow();
    }
    return true;
}

void AppSwitcherManager::openWindowStrip(bool backwards) {
    auto selected = selectedApp();
    auto windowService = platform::services().windows;
    std::optional<std::vector<platform::AppWindowRef>> windows;
    if (selected && windowService) {
        windows = windowService->switchableWindowsOf(selected->pid, WindowRestorer::messagingTimeoutSeconds);
    }
    // No answer and an empty list count alike here, whereas windowsDidChange() keeps an open strip
    // when there is no answer.
    if (!windows || windows->empty()) {
        // Nothing to show: the keys go on working the grid.
        eventHandler->isWindowStripOpen = false;
        return;
    }
    // A new generation makes pictures still on their way for an earlier strip recognisable as
    // stale.
    ++stripGeneration_;
    // The tiles start empty and are filled on the next line, because tilesOf() looks into
    // strip_->tiles for pictures to carry over and must find none from another strip.
    strip_ = OpenStrip{*selected, *windows, {}};
    strip_->tiles = tilesOf(strip_->windows, strip_->app);
    const int count = static_cast<int>(strip_->tiles.size());
    // The frontmost application's first window is the one in front already: the next one is the likely choice.
    auto front = platform::services().workspace ? platform::services().workspace->frontmostApplication() : nullptr;
    const bool isFront = front && front->processIdentifier() == selected->pid;
    // With three windows, backwards gives 2; forwards gives 1 for the frontmost application and 0
    // for another. A single window gives 0 in each case.
    int choice = backwards ? count - 1 : (isFront && count > 1 ? 1 : 0);
    panel->showWindowStrip(strip_->tiles, choice);
    // The windows by their ids alone: titles are the user's and never logged.
    std::string ids;
    for (const auto& tile : strip_->tiles) ids += " " + std::to_string(tile.window);
    platform::log("[Pavlune][STRIP] windows" + ids);
    // Comes after the strip is shown, so the strip does not wait for its pictures.
    fetchPictures();
}

// Tiles keep the order of the windows, one for each. selectedWindow() and closeSelectedWindow()
// rely on this, using one index for both lists.
std::vector<WindowTile> AppSwitcherManager::tilesOf(const std::vector<platform::AppWindowRef>& windows,
                                                    const AppInfo& app) const {
    std::vector<WindowTile> tiles;
    for (const auto& window : windows) {
        WindowTile tile;
        tile.window = window->identifier();
        tile.title = window->title();
        // A window whose state cannot be read counts as not minimized.
        tile.isMinimized = window->isMinimized().value_or(false);
        tile.isOnOtherWorkspace = window->isOnOtherWorkspace();
        tile.icon = app.icon;
        // When an open strip is refreshed, pictures already fetched are carried over by window id,
        // so those tiles do not lose them.
        if (strip_) {
            for (const auto& known : strip_->tiles) {
                if (known.window == tile.window) tile.picture = known.picture;
            }
        }
        tiles.push_back(std::move(tile));
    }
    return tiles;
}

// Only ids and the generation go to the background task, because strip_ belongs to the main thread
// and may change or vanish meanwhile. The scheduler is held weakly so that its own task does not
// keep it alive.
void AppSwitcherManager::fetchPictures() {
    auto& services = platform::services();
    if (!strip_ || !services.windows || !services.scheduler) return;
    std::vector<std::uint64_t> ids;
    for (const auto& tile : strip_->tiles) ids.push_back(tile.window);
    // Off the main thread: a picture crosses the connection whole. Each one is handed over as it comes.
    services.scheduler->background(
        platform::Qos::userInitiated,
        [weakSelf = weak_from_this(), windowService = services.windows,
         weakScheduler = std::weak_ptr<platform::Scheduler>(services.scheduler), ids,
         generation = stripGeneration_] {
            for (auto id : ids) {
                auto picture = windowService->pictureOf(id, windowPictureWidth, windowPictureHeight);
                if (!picture) continue;
                auto scheduler = weakScheduler.lock();
                if (!scheduler) return;
                scheduler->post([weakSelf, id, picture, generation] {
                    auto self = weakSelf.lock();
                    // Suppose a strip opened as generation 4. Closing it makes 5 and opening
                    // another makes 6, so a late picture from the first carries 4 and is dropped,
                    // even if both strips show the same window.
                    if (!self || !self->strip_ || self->stripGeneration_ != generation) return;
                    for (auto& tile : self->strip_->tiles) {
                        if (tile.window == id) tile.picture = picture;
                    }
                    // The picture goes to both places: the manager's tile, from which tilesOf()
                    // carries it into a refreshed strip, and the panel that draws it now.
                    self->panel->setWindowPicture(id, picture);
                });
            }
        });
}

// The index comes from the panel and the list from the manager, so the range is checked here. Null
// means that no window is chosen, and activation then turns to the application.
platform::AppWindowRef AppSwitcherManager::selectedWindow() const {
    if (!strip_) return nullptr;
    const auto index = panel->selectedWindowIndex();
    if (!index || *index < 0 || *index >= static_cast<int>(strip_->windows.size())) return nullptr;
    return strip_->windows[static_cast<std::size_t>(*index)];
}

void AppSwitcherManager::closeSelectedWindow() {
    auto window = selectedWindow();
    if (!window) return;
    // A window was found, so the panel has an index and it lies within the list; it can be read
    // without a test and used for both erasures.
    const int index = *panel->selectedWindowIndex();
    if (!window->close()) return;
    // The tile goes at once, as a quit application's cell does; the window may still ask before it closes.
    strip_->windows.erase(strip_->windows.begin() + index);
    strip_->tiles.erase(strip_->tiles.begin() + index);
    if (strip_->windows.empty()) {
        closeWindowStrip();
        return;
    }
    // The choice keeps its place, which now holds the following window. Closing the last of three,
    // index 2, leaves two tiles and min(2, 1) picks index 1.
    panel->showWindowStrip(strip_->tiles, std::min(index, static_cast<int>(strip_->tiles.size()) - 1));
}

// A notice without an application may concern any of them, so the strip is refreshed for it as
// well; one naming another application is ignored.
void AppSwitcherManager::windowsDidChange(const platform::RunningApplicationRef& app) {
    if (!strip_ || (app && app->processIdentifier() != strip_->app.pid)) return;
    auto windowService = platform::services().windows;
    auto windows = windowService ? windowService->switchableWindowsOf(strip_->app.pid,
                                                                      WindowRestorer::messagingTimeoutSeconds)
                                 : std::nullopt;
    // No answer leaves the strip as it is; only a list that is really empty closes it.
    if (!windows) return;
    if (windows->empty()) {
        closeWindowStrip();
        return;
    }
    // The choice stays on its window while it lives, else on the place it had.
    std::optional<std::uint64_t> chosen;
    if (auto window = selectedWindow()) chosen = window->identifier();
    int choice = panel->selectedWindowIndex().value_or(0);
    // The chosen id and the new tiles are worked out before strip_ is overwritten: the panel's
    // index refers to the old windows, and the pictures come from the old tiles.
    auto tiles = tilesOf(*windows, strip_->app);
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        if (chosen && tiles[i].window == *chosen) choice = static_cast<int>(i);
    }
    strip_->windows = std::move(*windows);
    strip_->tiles = std::move(tiles);
    // With A, B, C and C chosen, losing A moves the choice to index 1, still C. Losing C leaves
    // index 2 unmatched, and the limit brings it to 1, which is B.
    panel->showWindowStrip(strip_->tiles, std::min(choice, static_cast<int>(strip_->tiles.size()) - 1));
}

// Also takes the strip off the panel, while forgetWindowStrip() alone changes only the manager's
// and the handler's state. Without an open strip nothing is logged, but the rest still runs.
void AppSwitcherManager::closeWindowStrip() {
    if (strip_) platform::log("[Pavlune][STRIP] closed");
    forgetWindowStrip();
    panel->closeWindowStrip();
}

// Enough by itself where the panel is dismissed or filled anew right after. Raising the generation
// here cuts off picture tasks still running for the forgotten strip.
void AppSwitcherManager::forgetWindowStrip() {
    strip_.reset();
    ++stripGeneration_;
    eventHandler->isWindowStripOpen = false;
}

// Details already cached are preferred, and built from the application only when missing. If
// neither gives any, the stored order stays untouched.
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
