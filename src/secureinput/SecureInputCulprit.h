// The process named as the holder of a keyboard grab that blinds the switcher.
#pragma once

#include <sys/types.h>

#include <string>

namespace pavlune {

struct SecureInputCulprit {
    pid_t pid = 0;
    std::string displayName;
    std::string executablePath;
    bool isKnownPasswordManager = false;
    bool operator==(const SecureInputCulprit&) const = default;
};

}  // namespace pavlune
