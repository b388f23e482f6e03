// A screen lock a test switches on and off.
#pragma once

#include "platform/ScreenLockQuery.h"

namespace pavlune::platform::sim {

class SimScreenLock : public ScreenLockQuery {
public:
    bool isScreenLocked() override {
        ++queries;
        return locked;
    }

    bool locked = false;
    int queries = 0;
};

}  // namespace pavlune::platform::sim
