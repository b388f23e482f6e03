// Liveness and signals answered from scripted sets and the simulated workspace.
#include "platform/sim/SimProcessTable.h"

#include <algorithm>
#include <cerrno>

#include "platform/sim/SimWorkspace.h"

namespace pavlune::platform::sim {

// Answers process questions from three sources: the scripted processes, the foreign pids and the
// workspace's live applications. The workspace is held weakly, and once it is gone only the
// scripted sets count. Terminating a process changes these same sources, so later probes and
// listings agree with it.
bool SimProcessTable::exists(pid_t pid) const {
    if (processes.count(pid) != 0 || foreign.count(pid) != 0) return true;
    auto workspace = workspace_.lock();
    if (!workspace) return false;
    auto app = workspace->app(pid);
    return app && app->alive;
}

std::optional<int> SimProcessTable::probe(pid_t pid) const {
    if (pid <= 0) return EINVAL;  // as the real table: never a process group
    // Must come before exists(), which is also true for foreign pids and would hide the EPERM.
    if (foreign.count(pid) != 0) return EPERM;
    if (exists(pid)) return std::nullopt;
    return ESRCH;
}

std::vector<pid_t> SimProcessTable::listPids() const {
    // Returned as given, with no check that the pids exist, so a test can list a process that has
    // already gone.
    if (listing) return *listing;
    // The set sorts the pids and drops duplicates when one process is known from two sources.
    std::set<pid_t> pids(foreign.begin(), foreign.end());
    for (const auto& entry : processes) pids.insert(entry.first);
    if (auto workspace = workspace_.lock()) {
        for (const auto& app : workspace->listed()) {
            if (app->alive) pids.insert(app->pid);
        }
    }
    return {pids.begin(), pids.end()};
}

std::optional<std::string> SimProcessTable::executablePath(pid_t pid) const {
    if (auto found = processes.find(pid); found != processes.end()) return found->second;
    if (auto workspace = workspace_.lock()) {
        if (auto app = workspace->app(pid); app && app->alive) return app->path;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> SimProcessTable::startTime(pid_t pid) const {
    if (!exists(pid)) return std::nullopt;
    auto found = startTimes.find(pid);
    return found != startTimes.end() ? found->second : 0;
}

bool SimProcessTable::terminate(pid_t pid, std::uint64_t expected) {
    // A missing process gives no start time, which never equals a number, so even an expected 0
    // fails for it. With a recorded start of 7 and an expected 5 the pid now belongs to another
    // process, and no signal is recorded.
    if (startTime(pid) != expected) return false;
    return terminate(pid);
}

bool SimProcessTable::terminate(pid_t pid) {
    if (!exists(pid) || foreign.count(pid) != 0) return false;
    terminated.push_back(pid);
    // The signal was delivered, so the answer is true although the process lives on.
    if (ignoresTerminate.count(pid) != 0) return true;
    processes.erase(pid);
    if (auto workspace = workspace_.lock(); workspace && workspace->app(pid)) workspace->quit(pid);
    return true;
}

}  // namespace pavlune::platform::sim
