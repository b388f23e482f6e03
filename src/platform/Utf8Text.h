// Text from outside (X properties, process names, file names shown to the user) made valid UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace pavlune::platform {

class Utf8Text {
public:
    // Well-formed UTF-8 kept as is; each maximal ill-formed part becomes U+FFFD, as the JSON writer's repair
    // does, so text repaired here is stored and read back unchanged.
    static std::string repaired(std::string_view bytes);

    Utf8Text() = delete;
};

}  // namespace pavlune::platform
