// Whether the last gesture's surface was kept from the keyboard: on Wayland no program can take the whole keyboard,
// but a locker or another program's exclusive surface keeps the switcher's surface from getting it. That is all
// a client can observe; who holds it, sway does not say.
#pragma once

#include <atomic>

#include "platform/ProcessTable.h"
#include "platform/SecureInputQuery.h"

namespace pavlune::platform::wayland {

class KeyboardWithheld : public SecureInputQuery {
public:
    bool isSecureInputEnabled() override { return withheld_.load(); }

    // The key source's reports (main thread): a gesture that never got the keyboard, one that got it.
    void gestureBlocked();
    void gestureHeldKeyboard();

    // Whether a Wayland screen locker runs: the lock working is no stuck keyboard, and sway 1.7 tells no client
    // that it is locked.
    static bool lockerRuns(const ProcessTable& processes);

private:
    std::atomic<bool> withheld_{false};
};

}  // namespace pavlune::platform::wayland
