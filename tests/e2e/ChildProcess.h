// A child process for end-to-end tests: its output read line by line, its input written, and stopped when done.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pavlune::test {

class ChildProcess {
public:
    struct Options {
        // Added to (or replacing in) the inherited environment.
        std::vector<std::pair<std::string, std::string>> environment;
        bool openInput = false;
    };

    // Nothing when the program cannot be started.
    static std::unique_ptr<ChildProcess> spawn(const std::vector<std::string>& argv, const Options& options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of standard output, without its newline; nothing on timeout or end of output.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);
    // Reads lines until one equals `line`; false on timeout or end of output.
    bool waitForLine(const std::string& line, std::chrono::milliseconds timeout);
    bool writeLine(const std::string& line);
    pid_t pid() const { return pid_; }
    // The exit status once the process has ended by itself; nothing on timeout or death by a signal.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);
    // SIGTERM, SIGKILL after a grace period, and the exit reaped. Only this child is signalled.
    void stop();

private:
    ChildProcess(pid_t pid, int output, int input) : pid_(pid), output_(output), input_(input) {}

    pid_t pid_;
    int output_;
    int input_;
    std::string buffer_;
};

}  // namespace pavlune::test
