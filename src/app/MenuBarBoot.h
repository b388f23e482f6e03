// Start-up helpers run before any user interface: the --login switch, the status item's
// position seed and the first-run login registration.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/LoginItemService.h"

namespace pavlune {

class MenuBarBoot {
public:
    MenuBarBoot() = delete;

    static constexpr const char* loginRegisteredKey = "menuBarBoot.loginRegistered";
    static constexpr const char* positionKey = "NSStatusItem Preferred Position Pavlune";
    static constexpr std::int64_t seededPosition = 300;

    // The line printed for a login-item status.
    static std::string statusText(platform::LoginItemStatus status);

    // Looks for "--login" among the process's arguments (the program name may come first). Without
    // it: nothing, and the launch goes on. With it: one line through printLine and the exit status
    // the process must end with.
    static std::optional<int> handleLoginArguments(const std::vector<std::string>& arguments,
                                                   const std::function<void(const std::string&)>& printLine);
    // Stores the status item's first position unless any value is there already.
    static void seedPosition();
    // Registers the login item once, on the first run; a failure is tried again at the next launch.
    static void ensureRegistered();
};

}  // namespace pavlune
