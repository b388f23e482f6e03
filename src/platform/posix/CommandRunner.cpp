// posix_spawnp with a pipe for standard output, read under a deadline; the child is always reaped.
#include "platform/posix/CommandRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

// Runs one program and collects what it prints until end of file or the deadline, then reaps it.
// The parent has to close its own copy of the pipe's write end, or end of file would never come.
// Failures before the child starts return the untouched default result.
extern char** environ;

namespace pavlune::platform::posix {

namespace {
constexpr std::size_t outputCap = 1 << 20;
}

CommandRunner::Result CommandRunner::run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
    Result result;
    if (argv.empty()) return result;
    int pipeFds[2];
    // Close-on-exec keeps both ends out of the child; the copy that dup2 makes on standard output
    // stays open there.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return result;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& word : argv) args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        return result;
    }

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool timedOut = false;
    char buffer[4096];
    for (;;) {
        // Recomputed from the fixed deadline on each turn, so signals and small reads do not
        // extend the time allowed.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd entry{pipeFds[0], POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            timedOut = ready == 0;
            break;
        }
        const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        // Past the cap, output is still read but thrown away, so the child does not block on a
        // full pipe. The test precedes the append, so the last block may overshoot by up to 4095
        // bytes.
        if (result.output.size() < outputCap) result.output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipeFds[0]);
    if (timedOut) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal keeps the exit status -1, as does a timed-out one, though output
    // read so far is returned.
    if (!timedOut && WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    return result;
}

}  // namespace pavlune::platform::posix
