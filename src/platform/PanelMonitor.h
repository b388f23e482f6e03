// Which monitor the switcher panel shows on.
#pragma once

#include <optional>
#include <string_view>

namespace pavlune::platform {

enum class PanelMonitor { focusedWindow, pointer, primary };

// The stored names: "focusedWindow", "pointer", "primary"; anything else is nothing.
constexpr std::optional<PanelMonitor> panelMonitorNamed(std::string_view name) {
    if (name == "focusedWindow") return PanelMonitor::focusedWindow;
    if (name == "pointer") return PanelMonitor::pointer;
    if (name == "primary") return PanelMonitor::primary;
    return std::nullopt;
}

constexpr std::string_view panelMonitorName(PanelMonitor monitor) {
    switch (monitor) {
        case PanelMonitor::pointer: return "pointer";
        case PanelMonitor::primary: return "primary";
        case PanelMonitor::focusedWindow: break;
    }
    return "focusedWindow";
}

}  // namespace pavlune::platform
