// Every user-visible text, in Japanese or English, chosen from the language setting at each call.
#pragma once

#include <optional>
#include <string>

namespace pavlune {

class L10n {
public:
    L10n() = delete;

    static std::string secureInputTitle();
    static std::string about();
    static std::string settingsMenu();
    static std::string checkForUpdates();
    static std::string quit();
    static std::string accessibilityRequired();
    static std::string accessibilityMessage();
    static std::string secureInputResolveAction();
    static std::string secureInputResolvedTitle();
    static std::string secureInputNotResolvedTitle();
    static std::string secureInputNotResolvedMessage();
    static std::string aboutDescription();
    static std::string closeButton();
    static std::string settings();
    static std::string iconSize();
    static std::string maxColumns();
    static std::string backgroundColor();
    static std::string backgroundOpacity();
    static std::string backgroundImage();
    static std::string imageOpacity();
    static std::string selectImage();
    static std::string clearImage();
    static std::string selectImageTitle();
    static std::string noImage();
    static std::string numberShortcuts();
    // The window strip: its setting, and the markers on a window's tile.
    static std::string windowStrip();
    static std::string minimizedMarker();
    static std::string otherWorkspaceMarker();
    // Which monitor the panel shows on: the label and the three choices.
    static std::string panelMonitor();
    static std::string panelMonitorFocusedWindow();
    static std::string panelMonitorPointer();
    static std::string panelMonitorPrimary();
    static std::string launchAtLogin();
    static std::string language();
    static std::string hiddenApps();
    static std::string hiddenAppsDescription();
    static std::string editHiddenApps();
    static std::string hiddenAppsWindowTitle();
    static std::string noHiddenApps();
    static std::string updateAvailable();
    static std::string updateNow();
    static std::string updateLater();
    static std::string noUpdateAvailable();
    static std::string downloading();
    static std::string updateFailed();
    // Label of the settings row that picks the switcher modifier key (Super or Alt).
    static std::string switcherModifier();

    // Only an absent name selects the text without a name; an empty name is used as given.
    static std::string secureInputTitle(std::optional<std::string> appName);
    static std::string secureInputMenuItem(std::optional<std::string> appName);
    static std::string secureInputMessage(std::optional<std::string> appName);
    static std::string secureInputResolvedMessage(const std::string& appName);
    static std::string secureInputQuitButton(const std::string& appName);
    static std::string browserExtensionName(const std::string& appName);
    static std::string updateMessage(const std::string& newVersion);
    // A newer release exists, but this build carries no release key to check a package with.
    static std::string updateUnverifiableMessage(const std::string& newVersion);
    // A copy the system's package manager installed is updated by it, never by Pavlune.
    static std::string updateFromPackageManagerMessage(const std::string& newVersion);

    // A switcher hotkey ("Super+Tab") that another program holds: tray tooltip and alert title, the menu's first
    // item, the alert's explanation (naming the desktop binding that holds it, when known) and its buttons.
    static std::string hotkeyTakenTitle(const std::string& hotkey);
    // Where no tray shows the warning icon: the notification that says so instead.
    static std::string hotkeyTakenNotificationBody(const std::string& hotkey);
    // Once, on a desktop with no tray for the icon: that Pavlune runs, how to switch and how to reach the settings.
    static std::string noTrayNoticeTitle();
    static std::string noTrayNoticeBody(const std::string& modifier);
    static std::string hotkeyTakenMenuItem(const std::string& hotkey);
    static std::string hotkeyTakenMessage(const std::string& hotkey, std::optional<std::string> desktop,
                                          std::optional<std::string> binding, bool canRelease);
    static std::string hotkeyReleaseButton(const std::string& desktop);
    static std::string hotkeyUseOtherButton(const std::string& otherHotkey);
    static std::string hotkeyOpenSettingsButton();
    static std::string hotkeyReleaseFailedTitle();
    static std::string hotkeyReleaseFailedMessage(const std::string& desktop, const std::string& binding);
};

}  // namespace pavlune
