// Processes of the session: liveness, listing, paths, start times, signals.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pavlune::platform {

class ProcessTable {
public:
    virtual ~ProcessTable() = default;
    // This program's own process.
    virtual pid_t ownPid() const = 0;
    // kill(pid, 0): nothing on success, else the errno it failed with.
    virtual std::optional<int> probe(pid_t pid) const = 0;
    // Every process, in the order the system lists them.
    virtual std::vector<pid_t> listPids() const = 0;
    // Nothing for a process that is gone, belongs to another user or is a kernel thread.
    virtual std::optional<std::string> executablePath(pid_t pid) const = 0;
    // When the process started, in the system's own unit; with the pid it names one process for good,
    // so a pid reused by a later process is told apart. Nothing when the process is gone.
    virtual std::optional<std::uint64_t> startTime(pid_t pid) const = 0;
    // SIGTERM; false when it could not be sent.
    virtual bool terminate(pid_t pid) = 0;
    // SIGTERM only while the pid still names the process that started at `startTime`; false when it
    // names another process or the signal could not be sent.
    virtual bool terminate(pid_t pid, std::uint64_t startTime) = 0;
};

}  // namespace pavlune::platform
