// /proc listing, executable paths, start times and signals.
#include "platform/posix/LinuxProcessTable.h"

#include <dirent.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <fstream>
#include <iterator>
#include <memory>

namespace pavlune::platform::posix {
namespace {

// Returns at most `limit` bytes; a longer file is cut without notice. The buffer is sized up front
// because /proc files report a size of 0, then trimmed to what arrived. An empty result means the
// file could not be opened.
std::optional<std::string> readFile(const std::string& path, std::size_t limit) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(limit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(limit));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

// The whole text must be the number: "42" parses, while "42a", " 42", an empty string or a value
// too large for T give nothing.
template <class T>
std::optional<T> parseNumber(std::string_view s) {
    T value{};
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

std::optional<std::string> statLine(pid_t pid) {
    return readFile("/proc/" + std::to_string(pid) + "/stat", 4096);
}

// The kernel appends this to the exe link once the running file has been unlinked, for example
// when an update replaced it.
constexpr std::string_view deletedMark = " (deleted)";

}  // namespace

pid_t LinuxProcessTable::ownPid() const { return ::getpid(); }

// Signal 0 delivers nothing and only runs the checks. Nothing means the process exists and may be
// signalled; EPERM means it exists but belongs to someone else, ESRCH that it is gone.
std::optional<int> LinuxProcessTable::probe(pid_t pid) const {
    if (pid <= 0) return EINVAL;
    if (::kill(pid, 0) == 0) return std::nullopt;
    return errno;
}

// Non-numeric entries such as "self" fail the parse and drop out. The list is a snapshot: a pid in
// it may have ended by the time it is used.
std::vector<pid_t> LinuxProcessTable::listPids() const {
    std::vector<pid_t> pids;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("/proc"), ::closedir);
    if (!dir) return pids;
    while (dirent* entry = ::readdir(dir.get())) {
        if (auto pid = parseNumber<pid_t>(entry->d_name); pid && *pid > 0) pids.push_back(*pid);
    }
    return pids;
}

std::optional<std::string> LinuxProcessTable::executablePath(pid_t pid) const {
    if (pid <= 0) return std::nullopt;
    std::string link = "/proc/" + std::to_string(pid) + "/exe";
    char buffer[PATH_MAX];
    ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
    // readlink neither terminates nor reports truncation, so a completely filled buffer counts as
    // a cut path.
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return std::nullopt;
    std::string path(buffer, static_cast<std::size_t>(n));
    if (path.size() > deletedMark.size() && path.compare(path.size() - deletedMark.size(), deletedMark.size(), deletedMark) == 0)
        path.resize(path.size() - deletedMark.size());
    return path;
}

// Clock ticks since boot, not a date. Together with the pid it tells a process from a later one
// that reuses the number.
std::optional<std::uint64_t> LinuxProcessTable::startTime(pid_t pid) const {
    if (pid <= 0) return std::nullopt;
    auto line = statLine(pid);
    if (!line) return std::nullopt;
    auto ticks = startTicks(*line);
    if (!ticks) return std::nullopt;
    return static_cast<std::uint64_t>(*ticks);
}

bool LinuxProcessTable::terminate(pid_t pid) {
    if (pid <= 0) return false;
    return ::kill(pid, SIGTERM) == 0;
}

bool LinuxProcessTable::terminate(pid_t pid, std::uint64_t expectedStart) {
    if (pid <= 0) return false;
    // The pidfd pins the process that held the pid when it was opened; if that process still holds
    // it when the start time is read afterwards, the pidfd refers to the very process we named.
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) return false;
    bool sent = false;
    // An unreadable start time is an empty optional, which equals no number, so a process already
    // gone is not signalled.
    if (startTime(pid) == expectedStart) {
        sent = ::syscall(SYS_pidfd_send_signal, pidfd, SIGTERM, nullptr, 0) == 0;
    }
    ::close(pidfd);
    return sent;
}

std::optional<unsigned long long> LinuxProcessTable::startTicks(std::string_view statLine) {
    // The command name may itself hold spaces and parentheses, so fields are counted from the last
    // ')': in "7 (a) b) S 1" the first token is "S", field 3.
    auto close = statLine.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view rest = statLine.substr(close + 1);
    // After the command name: field 3 (state) onward; the start time is field 22.
    int field = 2;
    while (!rest.empty()) {
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        if (rest.empty()) break;
        auto end = rest.find_first_of(" \n");
        std::string_view token = rest.substr(0, end);
        ++field;
        if (field == 22) return parseNumber<unsigned long long>(token);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end);
    }
    return std::nullopt;
}

std::optional<long long> LinuxProcessTable::bootTime(std::string_view procStat) {
    std::size_t at = 0;
    while (at < procStat.size()) {
        auto end = procStat.find('\n', at);
        std::string_view line = procStat.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        // Searching back from position 0 is a prefix test; the number starts after the six
        // characters of "btime ".
        if (line.rfind("btime ", 0) == 0) return parseNumber<long long>(line.substr(6));
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return std::nullopt;
}

std::optional<double> LinuxProcessTable::launchDate(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    // Read once per process, on the first call with a positive pid; a failed read is remembered
    // too.
    static const std::optional<long long> boot = [] {
        auto text = readFile("/proc/stat", 1 << 20);
        return text ? bootTime(*text) : std::nullopt;
    }();
    if (!boot) return std::nullopt;
    auto stat = statLine(pid);
    if (!stat) return std::nullopt;
    auto ticks = startTicks(*stat);
    long perSecond = ::sysconf(_SC_CLK_TCK);
    if (!ticks || perSecond <= 0) return std::nullopt;
    // Seconds since the Unix epoch: boot at 1000 with 250 ticks at 100 per second gives 1002.5.
    return static_cast<double>(*boot) + static_cast<double>(*ticks) / static_cast<double>(perSecond);
}

}  // namespace pavlune::platform::posix
