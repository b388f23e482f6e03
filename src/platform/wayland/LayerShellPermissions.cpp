// The layer shell is all a compositor-started gesture needs.
#include "platform/wayland/LayerShellPermissions.h"

#include "platform/wayland/WaylandDisplay.h"

namespace pavlune::platform::wayland {

bool LayerShellPermissions::isProcessTrusted() { return display_ && display_->layerShell(); }

}  // namespace pavlune::platform::wayland
