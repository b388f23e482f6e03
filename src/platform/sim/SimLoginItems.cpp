// Scripted login-item registration.
#include "platform/sim/SimLoginItems.h"

namespace pavlune::platform::sim {

// Calls are counted before the scripted error is looked at, so failed attempts count too, and the
// status moves only when the empty string, meaning success, is returned.
std::string SimLoginItems::registerItem() {
    ++registerCalls;
    if (registerError) return *registerError;
    currentStatus = statusAfterRegister;
    return {};
}

std::string SimLoginItems::unregisterItem() {
    ++unregisterCalls;
    if (unregisterError) return *unregisterError;
    currentStatus = LoginItemStatus::notRegistered;
    return {};
}

}  // namespace pavlune::platform::sim
