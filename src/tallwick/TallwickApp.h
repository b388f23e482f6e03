// One application named in a badge query.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace pavlune {

struct TallwickApp {
    std::string name;  // the display name the switcher shows
    pid_t pid = 0;     // the key of the answer
    std::optional<std::string> bundleIdentifier;
};

}  // namespace pavlune
