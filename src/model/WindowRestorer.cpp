// Window restoration off the main thread, through the window service.
#include "model/WindowRestorer.h"

#include "platform/Services.h"

namespace pavlune {

// Restores one window of an application that shows none of its standard windows, working on a
// background queue because window queries can block. The task turns the service's window list into
// plain states, index for index, and this function picks a position from them without touching a
// window. That position is then used on the original list, and activation is posted back through
// the scheduler.
std::optional<std::size_t> WindowRestorer::indexToRestore(const std::vector<WindowState>& windows) {
    std::optional<std::size_t> first;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        if (!windows[i].isStandard) continue;
        // One standard window still showing settles it, even after a minimised one was found:
        // minimised then showing gives nothing.
        if (!windows[i].isMinimized) return std::nullopt;
        if (!first) first = i;
    }
    return first;
}

void WindowRestorer::restoreIfAllMinimized(platform::RunningApplicationRef app) {
    auto& services = platform::services();
    auto scheduler = services.scheduler;
    auto windowService = services.windows;
    if (!app || !scheduler || !windowService) return;
    scheduler->background(platform::Qos::userInitiated, [app, scheduler, windowService] {
        try {
            const auto windows = windowService->windowsOf(app->processIdentifier(), messagingTimeoutSeconds);
            if (!windows) return;
            std::vector<WindowState> states;
            states.reserve(windows->size());
            for (const auto& window : *windows) {
                WindowState state;
                if (window) {
                    state.isStandard = window->subrole() == platform::subroles::standardWindow;
                    // An unknown minimised state counts as showing, so doubt leaves the windows
                    // alone.
                    state.isMinimized = window->isMinimized().value_or(false);
                }
                // A null window still adds a state, non-standard by default, which keeps positions
                // aligned and means the chosen index never names a null window.
                states.push_back(state);
            }
            const auto index = indexToRestore(states);
            if (!index) return;
            const auto& window = (*windows)[*index];
            window->setMinimized(false);
            window->setMain(true);
            window->raise();
            scheduler->post([app] { app->activate(); });
        } catch (...) {
            // Window-service failures end the attempt; the caller's activation stands.
        }
    });
}

}  // namespace pavlune
