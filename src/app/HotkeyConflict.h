// A switcher hotkey held by another program: the warning it puts in the tray, the alert that explains it once per
// launch, and the ways out the alert offers (the other modifier, the settings, releasing the desktop's binding).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/DesktopShortcuts.h"

namespace pavlune {

class HotkeyConflict : public std::enable_shared_from_this<HotkeyConflict> {
public:
    struct Hooks {
        // Tries the switcher's tap again; true once it holds its hotkey.
        std::function<bool()> retryTap;
        std::function<void()> showSettings;
        // The taken hotkey or its holder changed: the tray shows it.
        std::function<void()> onStateChanged;
    };

    // A desktop applies a changed binding on its own time: a release is followed by retries this often, this long.
    static constexpr double retryInterval = 0.25;
    static constexpr double retryPeriod = 5.0;

    static std::shared_ptr<HotkeyConflict> create(Hooks hooks);

    // The switcher could not start: another program holds `hotkey`.
    void hotkeyTaken(const std::string& hotkey);
    // The settings changed (perhaps the modifier): while a hotkey is taken, the switcher tries again at once.
    void settingsDidChange();
    // The explanation and its choices; the menu's first item shows it, and it comes up by itself once per launch.
    void showInfo();

    const std::optional<std::string>& takenHotkey() const { return takenHotkey_; }
    const std::optional<platform::DesktopShortcut>& holder() const { return holder_; }

private:
    explicit HotkeyConflict(Hooks hooks) : hooks_(std::move(hooks)) {}
    void holderFound(const std::string& hotkey, std::optional<platform::DesktopShortcut> holder);
    void release(const platform::DesktopShortcut& holder, const std::string& hotkey);
    void released(const platform::DesktopShortcut& holder, bool succeeded);
    void useOtherModifier();
    // One retry; true when the switcher has its hotkey again (the warning is cleared).
    bool retry();
    void retryUntil(double deadline);

    Hooks hooks_;
    std::optional<std::string> takenHotkey_;
    std::optional<platform::DesktopShortcut> holder_;
    // The hotkey whose holder was looked up last, so a repeated report does not look again.
    std::optional<std::string> lookedUp_;
    bool alertShown_ = false;
    bool retrying_ = false;
};

}  // namespace pavlune
