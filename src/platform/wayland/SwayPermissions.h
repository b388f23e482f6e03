// Whether the switcher can see its keys under sway: its IPC answers (for the hotkey's binding) and the
// compositor offers the layer shell (for the surface that holds the keyboard during a gesture).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/Permissions.h"

namespace pavlune::platform::wayland {

class WaylandDisplay;

class SwayPermissions : public Permissions {
public:
    // `ipcSocket`: $SWAYSOCK when unset.
    SwayPermissions(std::shared_ptr<WaylandDisplay> display, std::optional<std::string> ipcSocket = std::nullopt);

    bool isProcessTrusted() override;
    bool isProcessTrustedWithPrompt() override { return isProcessTrusted(); }
    bool preflightListenEventAccess() override { return isProcessTrusted(); }
    bool requestListenEventAccess() override { return isProcessTrusted(); }

private:
    std::shared_ptr<WaylandDisplay> display_;
    std::optional<std::string> ipcSocket_;
};

}  // namespace pavlune::platform::wayland
