// The gestures the key state machine reports, by name and in order, for tests to compare.
#pragma once

#include <string>
#include <vector>

#include "switcher/KeyboardEventHandler.h"

namespace pavlune::test {

class GestureLog {
public:
    // Points every callback of the handler here ("cmdTab", "tab", "shiftTab", "cmdReleased", "esc", "up", "down",
    // "left", "right", "quit", "ctrl", "releasedWithoutKey", "number N"). A digit ends the gesture, as the
    // controller does.
    void attach(KeyboardEventHandler& handler);

    std::vector<std::string> names;
};

}  // namespace pavlune::test
