// sway's layout tree (IPC get_tree) read as the list of application windows, most recently focused first.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pavlune::platform::wayland {

struct SwayWindow {
    std::int64_t conId = 0;
    pid_t pid = 0;
    // A Wayland client's app_id; an Xwayland client's WM_CLASS (class, instance) instead.
    std::string appId;
    std::string xClass;
    std::string xInstance;
    bool xwayland = false;
    bool focused = false;
    // In the scratchpad: out of sight, as a minimised window is.
    bool hidden = false;
    // Its title (valid UTF-8) and the name of the workspace holding it (empty in the scratchpad).
    std::string title;
    std::string workspace;
};

class SwayTree {
public:
    // Windows with a process, in sway's focus order (the focused one first, then each container's most recent
    // child before the others); nothing odd in the tree throws or recurses without bound.
    static std::vector<SwayWindow> windows(const nlohmann::json& tree);
    // The window an IPC window event is about (its "container"); nothing without a process.
    static std::optional<SwayWindow> window(const nlohmann::json& container);
};

}  // namespace pavlune::platform::wayland
