// The switcher's hub: turns key gestures into operations on the application list, the grid and the apps.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/RunningAppProvider.h"
#include "platform/Subscription.h"
#include "platform/WindowService.h"
#include "platform/Workspace.h"
#include "switcher/KeyboardEventHandler.h"
#include "switcher/SwitcherPanelView.h"

namespace pavlune {

class AppSwitcherManager : public std::enable_shared_from_this<AppSwitcherManager> {
public:
    static std::shared_ptr<AppSwitcherManager> create(std::shared_ptr<RunningAppProvider> appProvider,
                                                      std::shared_ptr<SwitcherPanelView> panel,
                                                      std::shared_ptr<KeyboardEventHandler> eventHandler);

    // Permission checks, gesture wiring, activation observer, tap start, tap check, badge refresh.
    void start();
    // Tap off, panel hidden, badge refresh stopped, activation observer removed.
    void stop();
    // Tries the tap again when there is none (after the modifier changed or the desktop let the hotkey go); true
    // once the switcher has its hotkey. A hotkey still held elsewhere is reported through onHotkeyTaken again.
    bool retryTap();
    // The hotkey ("Super+Tab") another program holds, so the switcher cannot start; nothing once it has one.
    const std::optional<std::string>& takenHotkey() const { return eventHandler->takenHotkey; }

    // Called when starting the tap failed because another program holds the hotkey, with the combination.
    std::function<void(const std::string&)> onHotkeyTaken;

    // Records the activated application at the front of the most-recently-used order.
    void appDidActivate(const platform::RunningApplicationRef& app);
    // Drops an application that ended from the panel (and its window strip).
    void appDidTerminate(const platform::RunningApplicationRef& app);
    // An application's windows changed: the open strip follows when they are its application's.
    void windowsDidChange(const platform::RunningApplicationRef& app);

    // The size in pixels a window's picture is asked for (twice the tile's, for dense screens).
    static constexpr int windowPictureWidth = 360;
    static constexpr int windowPictureHeight = 232;
    static std::vector<std::string> movedToFront(const std::string& mruKey, const std::vector<std::string>& keys);

    const std::shared_ptr<RunningAppProvider> appProvider;
    const std::shared_ptr<SwitcherPanelView> panel;
    const std::shared_ptr<KeyboardEventHandler> eventHandler;

private:
    AppSwitcherManager(std::shared_ptr<RunningAppProvider> appProvider, std::shared_ptr<SwitcherPanelView> panel,
                       std::shared_ptr<KeyboardEventHandler> eventHandler);

    void installCallbacks();
    void reportTapFailure();
    void showSwitcher();
    // `eventTime`: the server time of the key event that asked for it, handed on to the activation.
    void activateSelectedApp(std::optional<std::uint32_t> eventTime = std::nullopt);
    void numberPressed(int digit);
    void quitSelectedApp();
    std::optional<AppInfo> selectedApp() const;

    // The window strip: opened on the selected application, or moved along when open.
    void windowKeyPressed(bool backwards);
    void openWindowStrip(bool backwards);
    // The tiles of these windows, with the pictures already taken for any of them.
    std::vector<WindowTile> tilesOf(const std::vector<platform::AppWindowRef>& windows, const AppInfo& app) const;
    void fetchPictures();
    void closeSelectedWindow();
    // Back to the grid: the panel's strip closed too.
    void closeWindowStrip();
    // The strip is gone with the panel or its application: only the controller's part is dropped.
    void forgetWindowStrip();
    // The strip's chosen window, when a strip is open and a window chosen.
    platform::AppWindowRef selectedWindow() const;
    // Moves in the strip when one is open (true), else leaves the key to the grid.
    bool moveInStrip(bool backwards);

    struct OpenStrip {
        AppInfo app;
        std::vector<platform::AppWindowRef> windows;
        std::vector<WindowTile> tiles;
    };
    std::optional<OpenStrip> strip_;
    // Pictures of an earlier strip arriving late are dropped by this.
    std::uint64_t stripGeneration_ = 0;

    platform::SubscriptionRef activationObserver_;
    platform::SubscriptionRef terminationObserver_;
    platform::SubscriptionRef windowsObserver_;
};

}  // namespace pavlune
