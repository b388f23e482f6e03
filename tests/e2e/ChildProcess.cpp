// posix_spawn with pipes; stderr stays quiet unless PAVLUNE_E2E_VERBOSE is set.
#include "e2e/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>

// Starts a program with its standard output, and on request its standard input, joined to pipes,
// then reads lines, writes lines and collects the exit. Output gathers in a buffer that readLine
// cuts at newlines, and waitForLine is built on readLine. A descriptor or pid of -1 means closed,
// absent or already reaped, and the methods test for that before acting. Destruction stops the
// child before closing its output.
extern char** environ;

namespace pavlune::test {

std::unique_ptr<ChildProcess> ChildProcess::spawn(const std::vector<std::string>& argv, const Options& options) {
    int output[2];
    int input[2] = {-1, -1};
    // Close-on-exec keeps the pipe's original descriptors out of the child; the dup2 copies made
    // below lose the flag and survive.
    if (pipe2(output, O_CLOEXEC) != 0) return nullptr;
    if (options.openInput && pipe2(input, O_CLOEXEC) != 0) {
        close(output[0]);
        close(output[1]);
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    if (options.openInput) {
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    if (!std::getenv("PAVLUNE_E2E_VERBOSE")) {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }

    std::map<std::string, std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const char* equals = std::strchr(*entry, '=');
        // Split at the first equals sign, so "A=b=c" gives the name A and the value "b=c". The
        // caller's entries are applied afterwards and win.
        if (equals) environment[std::string(*entry, static_cast<std::size_t>(equals - *entry))] = equals + 1;
    }
    for (const auto& [name, value] : options.environment) environment[name] = value;
    std::vector<std::string> envStrings;
    for (const auto& [name, value] : environment) envStrings.push_back(name + "=" + value);
    std::vector<char*> envp;
    // These pointers lead into envStrings, which must therefore be complete by now and stay
    // unchanged until the spawn.
    for (auto& entry : envStrings) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (auto& arg : args) argp.push_back(arg.data());
    argp.push_back(nullptr);

    pid_t pid = 0;
    const int result = posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to drop its copy of the write end, or reading would not reach end of output
    // when the child exits.
    close(output[1]);
    if (options.openInput) close(input[0]);
    if (result != 0) {
        close(output[0]);
        if (options.openInput) close(input[1]);
        return nullptr;
    }
    return std::unique_ptr<ChildProcess>(new ChildProcess(pid, output[0], input[1]));
}

ChildProcess::~ChildProcess() {
    stop();
    if (output_ >= 0) close(output_);
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // The buffer is searched before the clock is checked, so a line already received is
        // returned even with a zero timeout. After reading "a\nb\n", the first call returns "a"
        // and leaves "b\n".
        if (auto end = buffer_.find('\n'); end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || output_ < 0) return std::nullopt;
        pollfd fd{output_, POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
        char chunk[512];
        const ssize_t got = read(output_, chunk, sizeof chunk);
        // On end of output or a read error, text without a final newline stays in the buffer and
        // is not returned.
        if (got <= 0) return std::nullopt;
        buffer_.append(chunk, static_cast<std::size_t>(got));
    }
}

bool ChildProcess::waitForLine(const std::string& line, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // One deadline covers all lines read. Clamping to zero still lets lines already buffered
        // be checked after it has passed.
        auto next = readLine(std::max(left, std::chrono::milliseconds(0)));
        if (!next) return false;
        if (*next == line) return true;
    }
}

bool ChildProcess::writeLine(const std::string& line) {
    if (input_ < 0) return false;
    const std::string text = line + "\n";
    return write(input_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // A reaped pid may be reused by the system, so it is forgotten here and stop will not
            // signal it.
            pid_ = -1;
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            return std::nullopt;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        usleep(10000);
    }
}

void ChildProcess::stop() {
    if (input_ >= 0) {
        close(input_);
        input_ = -1;
    }
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // Up to 200 checks 10 ms apart give the child about two seconds to end before SIGKILL.
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        usleep(10000);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

}  // namespace pavlune::test
