// Scripted answers to the keyboard permission questions, with a count of each call.
#pragma once

#include <cstddef>
#include <optional>

#include "platform/Permissions.h"

namespace pavlune::platform::sim {

class SimPermissions : public Permissions {
public:
    bool isProcessTrusted() override;
    bool isProcessTrustedWithPrompt() override;
    bool preflightListenEventAccess() override;
    bool requestListenEventAccess() override;

    bool trusted = true;
    // What the prompting check answers; unset: the same as `trusted`.
    std::optional<bool> trustedAfterPrompt;
    bool listenAccess = true;
    // What the request answers; unset: the same as `listenAccess`.
    std::optional<bool> listenAccessAfterRequest;

    std::size_t trustChecks = 0;
    std::size_t promptCalls = 0;
    std::size_t preflightCalls = 0;
    std::size_t requestCalls = 0;
};

}  // namespace pavlune::platform::sim
