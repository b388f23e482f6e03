// Watches for a foreign keyboard grab that keeps the switcher blind; reports stuck / released.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/Scheduler.h"
#include "secureinput/SecureInputCulprit.h"

namespace pavlune {

// Polling and the culprit search arrive with the diagnosis work; until then the monitor starts no
// timer and never reports, while the delegate already wires and stops it in its final order.
class SecureInputMonitor : public std::enable_shared_from_this<SecureInputMonitor> {
public:
    static std::shared_ptr<SecureInputMonitor> create();

    void start();
    void reportBlockedAttempt();

    std::shared_ptr<platform::TimerHandle> timer;
    bool isStuck = false;
    std::optional<SecureInputCulprit> culprit;
    std::function<void(bool isStuck, std::optional<SecureInputCulprit> culprit)> onStuckChanged;

private:
    SecureInputMonitor() = default;
};

}  // namespace pavlune
