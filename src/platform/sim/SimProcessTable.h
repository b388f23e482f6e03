// Scripted process table: the workspace's live applications plus extra processes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ProcessTable.h"

namespace pavlune::platform::sim {

class SimWorkspace;

class SimProcessTable : public ProcessTable {
public:
    explicit SimProcessTable(std::weak_ptr<SimWorkspace> workspace) : workspace_(std::move(workspace)) {}

    // Processes that exist besides the workspace's live applications, with their executables.
    std::map<pid_t, std::string> processes;
    // Processes of another user: probing them fails with EPERM.
    std::set<pid_t> foreign;
    // Processes that survive SIGTERM.
    std::set<pid_t> ignoresTerminate;
    // Every pid SIGTERM was sent to, in order.
    std::vector<pid_t> terminated;
    // Start times of existing processes; one not given here started at 0.
    std::map<pid_t, std::uint64_t> startTimes;
    // The listing order, when a test sets one; otherwise ascending pids.
    std::optional<std::vector<pid_t>> listing;
    pid_t ownProcess = 1;

    pid_t ownPid() const override { return ownProcess; }
    // Nothing for an existing process, EPERM for a foreign one, ESRCH otherwise.
    std::optional<int> probe(pid_t pid) const override;
    std::vector<pid_t> listPids() const override;
    std::optional<std::string> executablePath(pid_t pid) const override;
    std::optional<std::uint64_t> startTime(pid_t pid) const override;
    bool terminate(pid_t pid) override;
    bool terminate(pid_t pid, std::uint64_t startTime) override;

private:
    bool exists(pid_t pid) const;
    std::weak_ptr<SimWorkspace> workspace_;
};

}  // namespace pavlune::platform::sim
