// A login-item service whose state and failures a test scripts.
#pragma once

#include <optional>
#include <string>

#include "platform/LoginItemService.h"

namespace pavlune::platform::sim {

class SimLoginItems : public LoginItemService {
public:
    std::string registerItem() override;
    std::string unregisterItem() override;
    LoginItemStatus status() override { return currentStatus; }

    LoginItemStatus currentStatus = LoginItemStatus::notRegistered;
    // What a successful registration leaves behind (requiresApproval when the desktop holds it back).
    LoginItemStatus statusAfterRegister = LoginItemStatus::enabled;
    // When set, the next calls fail with this description and change nothing.
    std::optional<std::string> registerError;
    std::optional<std::string> unregisterError;

    int registerCalls = 0;
    int unregisterCalls = 0;
};

}  // namespace pavlune::platform::sim
