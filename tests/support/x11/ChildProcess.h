// A child process of a test: argv and environment in, output lines and exit status out, stopped when done.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace pavlune::test {

// What a wanted output line looks like. A plain string means the whole line.
class LineMatch {
public:
    LineMatch(const char* line) : LineMatch(exactly(line)) {}
    LineMatch(std::string line) : LineMatch(exactly(std::move(line))) {}
    static LineMatch exactly(std::string text);
    static LineMatch startingWith(std::string text);
    // Log lines carry a time stamp in front: the text ends the line.
    static LineMatch endingWith(std::string text);
    static LineMatch containing(std::string text);

    bool operator()(const std::string& line) const { return test_(line); }
    const std::string& text() const { return text_; }

private:
    LineMatch(std::string text, std::function<bool(const std::string&, const std::string&)> test);

    std::string text_;
    std::function<bool(const std::string&)> test_;
};

class ChildProcess {
public:
    // One variable set (a value) or removed (nothing), over the inherited environment.
    using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;
    enum class Errors {
        discard,   // standard error is dropped (shown when PAVLUNE_E2E_VERBOSE is set)
        merge,     // standard error joins standard output, in the order written
        separate,  // standard error is a line stream of its own (readErrorLine, errorTranscript)
    };
    struct Options {
        Environment environment;
        bool openInput = false;  // else standard input is /dev/null
        Errors errors = Errors::discard;
    };

    // Nothing when the program cannot be started.
    static std::unique_ptr<ChildProcess> spawn(const std::vector<std::string>& argv, const Options& options);
    static std::unique_ptr<ChildProcess> spawn(const std::vector<std::string>& argv);
    // Stops the process (see stop()) when it is still running.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }

    // The next unread output line, without its newline; nothing on timeout or end of output.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Reads lines until one matches and returns it; nothing on timeout or end of output.
    std::optional<std::string> waitForLine(const LineMatch& match,
                                           std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Whether any line written so far matches, read or not (the unread lines stay unread).
    bool hasLine(const LineMatch& match) const;
    // Waits until some line written since the start matches, without consuming any.
    bool waitUntilLine(const LineMatch& match, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // How many lines written so far match, read or not; and a wait until at least `count` do (a line that
    // comes back, as from a program started again on the same output).
    std::size_t countLines(const LineMatch& match) const;
    bool waitUntilLines(const LineMatch& match, std::size_t count,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Everything written to the output so far, and to standard error when kept separate.
    std::string transcript() const;
    std::string errorTranscript() const;
    // The next unread line of a separate standard error.
    std::optional<std::string> readErrorLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Writes one line to standard input (Options::openInput); false when it could not be written.
    bool writeLine(const std::string& line);
    // Ends standard input: the child reads end of file.
    void closeInput();

    bool running() const;
    // Waits until the process has ended in any way; false on timeout.
    bool waitForEnd(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // The exit code once it has exited by itself in time; nothing for a signal or a timeout.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // The raw wait status once the process has ended.
    std::optional<int> waitStatus() const;
    // Readable once the process has ended (its pidfd), for waits that also watch other descriptors.
    int endFd() const { return pidfd_; }
    // Signals this child (never a later process with a reused id); false once it has ended.
    bool signal(int signalNumber);
    // SIGTERM, SIGKILL after the grace period; returns once the child is reaped. Only this child is signalled.
    void stop(std::chrono::milliseconds grace = std::chrono::seconds(5));

private:
    struct Stream {
        int fd = -1;
        std::string partial;
        std::vector<std::string> lines;
        std::size_t next = 0;  // first unread line
        bool ended = false;
    };

    ChildProcess(pid_t pid, int pidfd, int output, int errors, int input);
    void watch();
    void readInto(Stream& stream);
    std::optional<std::string> nextLine(Stream& stream, std::chrono::milliseconds timeout);
    static std::string join(const Stream& stream);

    pid_t pid_;
    int pidfd_;
    int input_;
    int wake_;  // eventfd: tells the watcher thread to finish
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Stream output_;
    Stream errors_;
    std::optional<int> status_;
    std::thread watcher_;
};

}  // namespace pavlune::test
