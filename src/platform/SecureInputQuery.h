// Whether another program holds the keyboard so that the switcher's hotkey cannot fire, and who.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>

namespace pavlune::platform {

class SecureInputQuery {
public:
    virtual ~SecureInputQuery() = default;
    // A read of the tracked state, no round trip to the display; safe from any thread.
    virtual bool isSecureInputEnabled() = 0;
    // Checks the tracked state against the display where the backend can (it may cost a round trip
    // and a grab probe). Main thread; called when a blocked attempt is reported, never on the poll.
    virtual void confirmState() {}
    // The process that holds the keyboard, when the backend can name it (the "registry" source of
    // the culprit search). Main thread.
    virtual std::optional<pid_t> holderPID() { return std::nullopt; }

    // A backend that itself sees a gesture kept from the keyboard says so here (main thread); the monitor
    // listens. Backends that only see the modifier come and go leave it alone.
    std::function<void()> onBlockedAttempt;
};

}  // namespace pavlune::platform
