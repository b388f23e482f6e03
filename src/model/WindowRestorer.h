// Un-minimises a window of an application whose standard windows are all minimised.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "platform/Workspace.h"

namespace pavlune {

class WindowRestorer {
public:
    struct WindowState {
        bool isStandard = false;
        bool isMinimized = false;
        bool operator==(const WindowState&) const = default;
    };

    // How long an unresponsive application may hold the window-list request.
    static constexpr double messagingTimeoutSeconds = 0.5;

    // Returns at once; inspects the windows in the background and, when every standard window is
    // minimised, restores the first one and activates the application again on the main queue.
    static void restoreIfAllMinimized(platform::RunningApplicationRef app);
    // The first standard window when all standard windows are minimised; nothing otherwise.
    static std::optional<std::size_t> indexToRestore(const std::vector<WindowState>& windows);

    WindowRestorer() = delete;
};

}  // namespace pavlune
