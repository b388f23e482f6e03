// The user's own sway binding that holds the switcher's hotkey, named from sway's configuration.
#include "platform/wayland/SwayDesktopShortcuts.h"

#include "platform/BoundedJson.h"
#include "platform/wayland/SwayConfigBindings.h"
#include "platform/wayland/SwayIpc.h"
#include "platform/wayland/SwayIpcMessage.h"
#include "platform/wayland/SwayKeyTap.h"

namespace pavlune::platform::wayland {

std::optional<DesktopShortcut> SwayDesktopShortcuts::holderOf(const std::string& hotkey) {
    std::optional<xkb::SwitcherModifier> modifier;
    if (hotkey == SwayKeyTap::hotkeyName(xkb::SwitcherModifier::super)) modifier = xkb::SwitcherModifier::super;
    if (hotkey == SwayKeyTap::hotkeyName(xkb::SwitcherModifier::alt)) modifier = xkb::SwitcherModifier::alt;
    const auto socket = ipcSocket_ ? ipcSocket_ : SwayIpc::socketFromEnvironment();
    auto ipc = socket && modifier ? SwayIpc::connect(*socket) : nullptr;
    auto reply = ipc ? ipc->request(SwayIpcMessage::getConfig) : std::nullopt;
    if (!reply || !reply->is_object()) return std::nullopt;
    const auto config = BoundedJson::string(*reply, "config").value_or(std::string());
    for (bool reverse : {false, true}) {
        if (auto binding = SwayConfigBindings::holderOf(config, SwayKeyTap::swayCombination(*modifier, reverse))) {
            return DesktopShortcut{"sway", *binding, false};
        }
    }
    return std::nullopt;
}

}  // namespace pavlune::platform::wayland
