// The application delegate: the launch sequence, termination, and the tray menu's actions.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/HotkeyConflict.h"
#include "app/StatusMenu.h"
#include "platform/Subscription.h"
#include "secureinput/SecureInputMonitor.h"
#include "switcher/AppSwitcherManager.h"
#include "switcher/SwitcherPanelView.h"

namespace pavlune {

class AppDelegate : public std::enable_shared_from_this<AppDelegate> {
public:
    // A window the delegate can bring up; the settings window is one.
    class Window {
    public:
        virtual ~Window() = default;
        virtual void showWindow() = 0;
    };

    // What the process entry hands in: the views and the process-level operations.
    struct Parts {
        std::shared_ptr<SwitcherPanelView> panel;
        std::function<std::shared_ptr<Window>()> makeSettingsWindow;
        // Asks the event loop to end; termination then runs applicationWillTerminate().
        std::function<void()> terminateApplication;
        std::function<void(const std::string&)> printLine;
    };

    static std::shared_ptr<AppDelegate> create(Parts parts);

    // Runs the launch sequence; returns the exit status when the process must end now (--login).
    std::optional<int> applicationDidFinishLaunching(const std::vector<std::string>& arguments);
    void applicationWillTerminate();

    void showAbout();
    // A tray host came (`available`) or went while the switcher runs: said once per change in the log.
    // `iconNeedsRestart`: a host the toolkit only looks for at start (a StatusNotifierItem watcher under Qt 6.4),
    // which shows the icon from the next launch on.
    void trayAvailabilityChanged(bool available, bool iconNeedsRestart = false);
    void showSettings();
    void checkForUpdates();
    void quit();
    void showSecureInputInfo();
    // The taken-hotkey explanation, from the menu's first item.
    void showHotkeyInfo();
    void settingsDidChange();

    // The Secure Input side: notifications (only from an application bundle), the holder's quit.
    void registerSecureInputNotificationCategory();
    void postSecureInputNotification(const std::optional<SecureInputCulprit>& culprit);
    // The user's answer to a notification: the action's identifier, or another one for a click on it.
    void userNotificationCenterDidReceive(const std::string& actionIdentifier);
    void resolveSecureInput(const SecureInputCulprit& culprit);
    void showSecureInputNotResolvedAlert();

    void rebuildMenu();
    void updateMenuBarIconForSecureInput(bool stuck);

    static constexpr const char* secureInputCategoryID = "secure-input-stuck";
    static constexpr const char* secureInputResolveActionID = "secure-input-resolve";
    // The notices that stand in for the tray icon where there is none.
    static constexpr const char* noTrayCategoryID = "no-tray";
    static constexpr const char* hotkeyCategoryID = "hotkey-taken";

    const std::shared_ptr<AppSwitcherManager> switcherManager;
    const std::shared_ptr<SecureInputMonitor> secureInputMonitor;
    // Set by create(): the warning and choices while another program holds the switcher hotkey.
    std::shared_ptr<HotkeyConflict> hotkeyConflict;
    bool isSecureInputStuck = false;
    std::optional<SecureInputCulprit> secureInputCulprit;
    const StatusMenu& statusMenu() const { return *statusMenu_; }

private:
    explicit AppDelegate(Parts parts);
    void setupMenuBarIcon();
    void setupSecureInputMonitor();
    bool runsInstalled() const;
    bool trayMissing() const;
    // Without a tray: the one notice of the first run, and a taken hotkey as a notification.
    void noticeMissingTray();
    void notifyWithoutTray(const std::string& takenHotkey);
    void showSecureInputResolution(bool resolved, const SecureInputCulprit& culprit);

    Parts parts_;
    std::unique_ptr<StatusMenu> statusMenu_;
    std::shared_ptr<Window> settingsWindowController_;
    platform::SubscriptionRef settingsObserver_;
    std::optional<std::string> notifiedHotkey_;
    std::optional<bool> trayAvailable_;
};

}  // namespace pavlune
