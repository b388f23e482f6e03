// The KWin script Pavlune loads into KWin: it reports the windows and the active one to Pavlune's bridge over
// D-Bus, runs the switcher's hotkey through KWin's shortcut system, and carries out the bridge's commands. It
// reads both scripting interfaces: KWin 5 (`clientList`, `activeClient`) and Plasma 6 (`windowList`,
// `activeWindow`).
#pragma once

#include <string>

namespace pavlune::platform::kwin {

class KWinScript {
public:
    // Where the script reaches Pavlune.
    struct Bridge {
        std::string service;  // the bridge's unique bus name
        std::string path;
        std::string interface;
    };

    // The name the script is loaded under: one at a time, replaced on each load.
    static constexpr const char* pluginName = "pavlune";
    // The bridge's methods the script calls.
    static constexpr const char* reportMethod = "report";
    static constexpr const char* hotkeyMethod = "hotkey";
    static constexpr const char* reverseHotkeyMethod = "reverseHotkey";
    static constexpr const char* nextCommandMethod = "nextCommand";

    // The script for `hotkey` as people write it ("Super+Tab"); its reverse adds Shift.
    static std::string source(const Bridge& bridge, const std::string& hotkey);
    // The names of the two shortcut actions in KWin's component ("kwin"): one pair per hotkey, so that a key
    // stored by Plasma for one never outlives a change of modifier.
    static std::string actionName(const std::string& hotkey, bool reverse);
    // The key sequence in KWin's words: Super is Meta there ("Meta+Tab", "Alt+Shift+Tab").
    static std::string keySequence(const std::string& hotkey, bool reverse);
};

}  // namespace pavlune::platform::kwin
