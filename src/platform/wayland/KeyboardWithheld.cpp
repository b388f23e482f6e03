// A blocked gesture holds until one gets the keyboard again: nothing else shows that the holder has let go, and
// probing with a surface of our own would take the keyboard from the user's window on every poll.
#include "platform/wayland/KeyboardWithheld.h"

#include <array>
#include <string_view>

namespace pavlune::platform::wayland {

void KeyboardWithheld::gestureBlocked() {
    withheld_ = true;
    if (onBlockedAttempt) onBlockedAttempt();
}

void KeyboardWithheld::gestureHeldKeyboard() { withheld_ = false; }

bool KeyboardWithheld::lockerRuns(const ProcessTable& processes) {
    static constexpr std::array<std::string_view, 4> lockers{"swaylock", "waylock", "gtklock", "hyprlock"};
    for (pid_t pid : processes.listPids()) {
        const auto path = processes.executablePath(pid);
        if (!path) continue;
        const auto slash = path->rfind('/');
        const std::string_view name = std::string_view(*path).substr(slash == std::string::npos ? 0 : slash + 1);
        for (auto locker : lockers) {
            if (name == locker) return true;
        }
    }
    return false;
}

}  // namespace pavlune::platform::wayland
