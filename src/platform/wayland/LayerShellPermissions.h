// Whether the switcher can see a gesture's keys on a Wayland compositor whose own binding starts the gesture: the
// compositor offers the layer shell, whose surface holds the keyboard for it.
#pragma once

#include <memory>

#include "platform/Permissions.h"

namespace pavlune::platform::wayland {

class WaylandDisplay;

class LayerShellPermissions : public Permissions {
public:
    explicit LayerShellPermissions(std::shared_ptr<WaylandDisplay> display) : display_(std::move(display)) {}

    bool isProcessTrusted() override;
    bool isProcessTrustedWithPrompt() override { return isProcessTrusted(); }
    bool preflightListenEventAccess() override { return isProcessTrusted(); }
    bool requestListenEventAccess() override { return isProcessTrusted(); }

private:
    std::shared_ptr<WaylandDisplay> display_;
};

}  // namespace pavlune::platform::wayland
