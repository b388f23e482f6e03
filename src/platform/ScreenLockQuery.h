// Whether the session's screen is locked: a locker's keyboard grab is expected, not stuck.
#pragma once

namespace pavlune::platform {

class ScreenLockQuery {
public:
    virtual ~ScreenLockQuery() = default;
    // Main thread; asked only while a keyboard grab is seen, so it may cost a round trip.
    virtual bool isScreenLocked() = 0;
};

}  // namespace pavlune::platform
