// Processes of the session: liveness, listing, paths, signals.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace pavlune::platform {

class ProcessTable {
public:
    virtual ~ProcessTable() = default;
    // kill(pid, 0): nothing on success, else the errno it failed with.
    virtual std::optional<int> probe(pid_t pid) const = 0;
    virtual std::vector<pid_t> listPids() const = 0;
    virtual std::optional<std::string> executablePath(pid_t pid) const = 0;
    // SIGTERM; false when it could not be sent.
    virtual bool terminate(pid_t pid) = 0;
};

}  // namespace pavlune::platform
