// A scripted desktop whose own binding may hold the switcher hotkey: tests say which, and whether a release works.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/DesktopShortcuts.h"

namespace pavlune::platform::sim {

class SimDesktopShortcuts : public DesktopShortcuts {
public:
    std::optional<DesktopShortcut> holderOf(const std::string& hotkey) override {
        lookups.push_back(hotkey);
        return holder;
    }
    bool release(const DesktopShortcut& shortcut, const std::string& hotkey) override {
        releases.push_back(shortcut.name + " " + hotkey);
        if (releaseSucceeds && onRelease) onRelease();
        return releaseSucceeds;
    }

    std::optional<DesktopShortcut> holder;
    bool releaseSucceeds = true;
    // Runs when a release succeeds: the test lets the hotkey go here, as the desktop would.
    std::function<void()> onRelease;
    // What was asked, in order: the hotkeys looked up; "<binding> <hotkey>" for each release.
    std::vector<std::string> lookups;
    std::vector<std::string> releases;
};

}  // namespace pavlune::platform::sim
