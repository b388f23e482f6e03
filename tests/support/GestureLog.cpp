// Wiring the key state machine's callbacks to a list of gesture names.
#include "support/GestureLog.h"

#include <memory>

namespace pavlune::test {

// Fills the handler's callbacks with closures that append a name to `names`; they hold a plain
// pointer to this log, which must outlive their use.
void GestureLog::attach(KeyboardEventHandler& handler) {
    auto note = [this](std::string name) { return [this, name] { names.push_back(name); }; };
    handler.onCmdTabPressed = note("cmdTab");
    handler.onTabPressed = note("tab");
    handler.onShiftTabPressed = note("shiftTab");
    handler.onCmdReleased = note("cmdReleased");
    handler.onEscPressed = note("esc");
    handler.onArrowUp = note("up");
    handler.onArrowDown = note("down");
    handler.onArrowLeft = note("left");
    handler.onArrowRight = note("right");
    handler.onQuitPressed = note("quit");
    handler.onCtrlPressed = note("ctrl");
    handler.onCmdReleasedWithoutKey = note("releasedWithoutKey");
    // Held weakly, since the handler stores this callback and a shared pointer would keep it alive
    // forever. If the lock fails, the digit is only logged.
    std::weak_ptr<KeyboardEventHandler> weak = handler.weak_from_this();
    handler.onNumberPressed = [this, weak](int digit) {
        names.push_back("number " + std::to_string(digit));
        if (auto self = weak.lock()) self->isSwitcherActive = false;
    };
}

}  // namespace pavlune::test
