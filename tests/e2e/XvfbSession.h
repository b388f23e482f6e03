// A private X display for end-to-end tests: Xvfb, optionally openbox, and X clients it started.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pavlune::e2e {

class XvfbSession {
public:
    // A process started on the display, with pipes to its standard input and output.
    class Process {
    public:
        ~Process();
        pid_t pid() const { return pid_; }
        // The next output line; nothing on end of output or after the timeout.
        std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
        // Skips output lines until one starts with `prefix`.
        std::optional<std::string> waitForLine(const std::string& prefix,
                                               std::chrono::milliseconds timeout = std::chrono::seconds(10));
        void send(const std::string& line);
        // Waits for the process to end; its wait status, or nothing after the timeout.
        std::optional<int> waitExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
        bool hasExited() const { return exited_; }

    private:
        friend class XvfbSession;
        pid_t pid_ = -1;
        int in_ = -1;
        int out_ = -1;
        std::string buffer_;
        bool exited_ = false;
    };

    // Starts Xvfb on a free display, then openbox when asked and waits until it manages the screen.
    explicit XvfbSession(bool withWindowManager = true);
    ~XvfbSession();
    XvfbSession(const XvfbSession&) = delete;
    XvfbSession& operator=(const XvfbSession&) = delete;

    // Empty when the session is up; else what failed.
    const std::string& error() const { return error_; }
    const std::string& display() const { return display_; }

    // Starts a program with DISPLAY set to this session; null when it cannot be started.
    std::unique_ptr<Process> spawn(const std::vector<std::string>& argv);

private:
    bool startServer();
    bool startWindowManager();

    std::string error_;
    std::string display_;
    std::string home_;
    std::unique_ptr<Process> server_;
    std::unique_ptr<Process> windowManager_;
};

}  // namespace pavlune::e2e
