// Scripted keyboard permissions.
#include "platform/sim/SimPermissions.h"

namespace pavlune::platform::sim {

// Each question adds to its own counter and returns a scripted answer, and no call changes what a
// later one says.
bool SimPermissions::isProcessTrusted() {
    ++trustChecks;
    return trusted;
}

bool SimPermissions::isProcessTrustedWithPrompt() {
    ++promptCalls;
    // The prompt's answer is not stored in trusted, so a later plain check may still say false.
    return trustedAfterPrompt.value_or(trusted);
}

bool SimPermissions::preflightListenEventAccess() {
    ++preflightCalls;
    return listenAccess;
}

bool SimPermissions::requestListenEventAccess() {
    ++requestCalls;
    return listenAccessAfterRequest.value_or(listenAccess);
}

}  // namespace pavlune::platform::sim
