// Whether the switcher can see its keys under sway.
#include "platform/wayland/SwayPermissions.h"

#include "platform/wayland/SwayIpc.h"
#include "platform/wayland/SwayIpcMessage.h"
#include "platform/wayland/WaylandDisplay.h"

namespace pavlune::platform::wayland {

// Reports the switcher's access as granted when the display has a layer shell and sway replies to
// a version request.
SwayPermissions::SwayPermissions(std::shared_ptr<WaylandDisplay> display, std::optional<std::string> ipcSocket)
    : display_(std::move(display)), ipcSocket_(std::move(ipcSocket)) {}

bool SwayPermissions::isProcessTrusted() {
    // The layer shell is checked first, which spares a connection when the answer is already no.
    if (!display_ || !display_->layerShell()) return false;
    const auto socket = ipcSocket_ ? ipcSocket_ : SwayIpc::socketFromEnvironment();
    auto ipc = socket ? SwayIpc::connect(*socket) : nullptr;
    // A connection alone is not enough: sway must also reply. Every call connects anew, so the
    // result is current.
    return ipc && ipc->request(SwayIpcMessage::getVersion).has_value();
}

}  // namespace pavlune::platform::wayland
