// The user's own sway binding that holds the switcher's hotkey, named from sway's configuration. It is never
// changed from here: the user edits the configuration.
#pragma once

#include <optional>
#include <string>

#include "platform/DesktopShortcuts.h"

namespace pavlune::platform::wayland {

class SwayDesktopShortcuts : public DesktopShortcuts {
public:
    // `ipcSocket`: $SWAYSOCK when unset.
    explicit SwayDesktopShortcuts(std::optional<std::string> ipcSocket = std::nullopt)
        : ipcSocket_(std::move(ipcSocket)) {}

    // `hotkey` as people write it: "Super+Tab", "Alt+Tab".
    std::optional<DesktopShortcut> holderOf(const std::string& hotkey) override;
    bool release(const DesktopShortcut&, const std::string&) override { return false; }

private:
    std::optional<std::string> ipcSocket_;
};

}  // namespace pavlune::platform::wayland
