// The user's own sway binding that holds the switcher's hotkey, named from sway's configuration.
#include "platform/wayland/SwayDesktopShortcuts.h"

#include "platform/wayland/SwayIpc.h"
#include "platform/wayland/SwayKeyTap.h"

namespace pavlune::platform::wayland {

// Finds the switcher modifier by comparing the hotkey with the two names xkb::hotkeyName gives,
// then asks sway, over a connection opened for this call, which user binding holds it.
std::optional<DesktopShortcut> SwayDesktopShortcuts::holderOf(const std::string& hotkey) {
    std::optional<xkb::SwitcherModifier> modifier;
    if (hotkey == xkb::hotkeyName(xkb::SwitcherModifier::super)) modifier = xkb::SwitcherModifier::super;
    if (hotkey == xkb::hotkeyName(xkb::SwitcherModifier::alt)) modifier = xkb::SwitcherModifier::alt;
    const auto socket = ipcSocket_ ? ipcSocket_ : SwayIpc::socketFromEnvironment();
    // A hotkey that matches neither name opens no connection; it ends in the same empty answer as
    // an unset socket or a failed connection.
    auto ipc = socket && modifier ? SwayIpc::connect(*socket) : nullptr;
    if (!ipc) return std::nullopt;
    if (auto binding = SwayKeyTap::userBindingOf(*ipc, *modifier)) return DesktopShortcut{"sway", *binding, false};
    return std::nullopt;
}

}  // namespace pavlune::platform::wayland
