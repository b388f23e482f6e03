// A keyboard grab a test switches on and off, with the holder it names.
#pragma once

#include <sys/types.h>

#include <optional>

#include "platform/SecureInputQuery.h"

namespace pavlune::platform::sim {

class SimSecureInputQuery : public SecureInputQuery {
public:
    bool isSecureInputEnabled() override {
        ++queries;
        return enabled;
    }
    void confirmState() override { ++confirmations; }
    std::optional<pid_t> holderPID() override { return holder; }

    bool enabled = false;
    std::optional<pid_t> holder;
    int queries = 0;
    int confirmations = 0;
};

}  // namespace pavlune::platform::sim
