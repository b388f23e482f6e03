// The process named as the holder of a keyboard grab that blinds the switcher.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace pavlune {

struct SecureInputCulprit {
    pid_t pid = 0;
    std::string displayName;
    std::string executablePath;
    bool isKnownPasswordManager = false;
    // When the process started, read as it was named: before it is quit, the pid must still name
    // this same process (a pid is reused once its process is gone).
    std::optional<std::uint64_t> startTime;
    bool operator==(const SecureInputCulprit&) const = default;
};

}  // namespace pavlune
