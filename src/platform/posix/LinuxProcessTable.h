// The session's processes through /proc and kill(2).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ProcessTable.h"

namespace pavlune::platform::posix {

class LinuxProcessTable : public ProcessTable {
public:
    pid_t ownPid() const override;
    // Non-positive pids are refused with EINVAL: kill() would reach a whole process group.
    std::optional<int> probe(pid_t pid) const override;
    // The numeric entries of /proc in directory order.
    std::vector<pid_t> listPids() const override;
    // readlink of /proc/<pid>/exe; the kernel's " (deleted)" mark of a replaced executable is dropped,
    // so a program upgraded while it runs keeps its path.
    std::optional<std::string> executablePath(pid_t pid) const override;
    // Field 22 of /proc/<pid>/stat (clock ticks after boot).
    std::optional<std::uint64_t> startTime(pid_t pid) const override;
    bool terminate(pid_t pid) override;
    // Through a pidfd opened before the start time is compared, so a pid reused in between is
    // never signalled.
    bool terminate(pid_t pid, std::uint64_t startTime) override;

    // When the process started, in seconds since the epoch (boot time + start ticks); stable
    // for the life of the process, so it tells a reused pid apart.
    static std::optional<double> launchDate(pid_t pid);
    // Field 22 (start time in clock ticks) of a /proc/<pid>/stat line; the command name in
    // parentheses may itself contain spaces and parentheses.
    static std::optional<unsigned long long> startTicks(std::string_view statLine);
    // The "btime" line of /proc/stat.
    static std::optional<long long> bootTime(std::string_view procStat);
};

}  // namespace pavlune::platform::posix
