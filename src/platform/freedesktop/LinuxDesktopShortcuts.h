// The desktop bindings that can hold the switcher hotkey: GNOME's (GSettings), Xfce's (xfconf), KDE Plasma's
// (kglobalshortcutsrc, named only). The running window manager says which desktop's settings apply.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/DesktopShortcuts.h"
#include "platform/posix/CommandRunner.h"

namespace pavlune::platform::freedesktop {

class LinuxDesktopShortcuts : public DesktopShortcuts {
public:
    enum class Desktop { gnome, xfce, kde, other };
    using Runner = std::function<posix::CommandRunner::Result(const std::vector<std::string>&)>;

    struct Options {
        // The name the running window manager gives itself; the session variable alone decides when unset.
        std::function<std::string()> windowManagerName;
        // Runs the desktop's tools; CommandRunner::run when unset.
        Runner run;
        // The KDE global shortcuts file; $XDG_CONFIG_HOME/kglobalshortcutsrc when unset.
        std::optional<std::string> kdeShortcutsFile;
    };

    explicit LinuxDesktopShortcuts(Options options = {});

    std::optional<DesktopShortcut> holderOf(const std::string& hotkey) override;
    bool release(const DesktopShortcut& shortcut, const std::string& hotkey) override;

    // The desktop whose window manager runs: by the manager's own name, else by XDG_CURRENT_DESKTOP.
    Desktop runningDesktop() const;
    static Desktop desktopOf(const std::string& windowManagerName, const std::string& currentDesktop);

    // GVariant text of a string array ("['<Super>Tab', '<Alt>Tab']", "@as []") and back.
    static std::optional<std::vector<std::string>> parseStringArray(const std::string& text);
    static std::string formatStringArray(const std::vector<std::string>& values);
    // Whether a GTK accelerator ("<Super>Tab", "<Mod4>tab") is the hotkey ("Super+Tab").
    static bool acceleratorIs(const std::string& accelerator, const std::string& hotkey);
    // `xfconf-query -l -v` output: property and value per line.
    static std::vector<std::pair<std::string, std::string>> parsePropertyList(const std::string& text);
    // The KDE shortcut (friendly name) whose active keys include the hotkey, from kglobalshortcutsrc's text.
    static std::optional<std::string> kdeShortcutHolding(const std::string& fileText, const std::string& hotkey);

private:
    std::optional<DesktopShortcut> gnomeHolder(const std::string& hotkey);
    std::optional<DesktopShortcut> xfceHolder(const std::string& hotkey);
    std::optional<DesktopShortcut> kdeHolder(const std::string& hotkey);
    bool releaseGnome(const std::string& hotkey);
    bool gnomeOverlayKeyHolds(const std::string& hotkey);
    bool releaseXfce(const std::string& hotkey);
    // The GNOME window manager keys holding the hotkey, with their current lists.
    std::vector<std::pair<std::string, std::vector<std::string>>> gnomeKeysHolding(const std::string& hotkey);

    Options options_;
};

}  // namespace pavlune::platform::freedesktop
