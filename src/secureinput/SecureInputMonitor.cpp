// The monitor's shell; detection is not wired yet.
#include "secureinput/SecureInputMonitor.h"

namespace pavlune {

std::shared_ptr<SecureInputMonitor> SecureInputMonitor::create() {
    return std::shared_ptr<SecureInputMonitor>(new SecureInputMonitor());
}

void SecureInputMonitor::start() {}

void SecureInputMonitor::reportBlockedAttempt() {}

}  // namespace pavlune
