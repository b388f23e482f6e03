// Starting the application at login.
#pragma once

#include <string>

namespace pavlune::platform {

enum class LoginItemStatus { notRegistered = 0, enabled = 1, requiresApproval = 2, notFound = 3 };

class LoginItemService {
public:
    virtual ~LoginItemService() = default;
    // Empty on success, else the error's localised description.
    virtual std::string registerItem() = 0;
    virtual std::string unregisterItem() = 0;
    virtual LoginItemStatus status() = 0;
};

}  // namespace pavlune::platform
