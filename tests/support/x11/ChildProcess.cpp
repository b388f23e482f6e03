// fork + exec with pipes; one watcher thread per child reads its output and reaps it when its pidfd says so.
#include "support/x11/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

// Runs a program for a test and turns its output into lines that several calls can wait for. spawn
// prepares pipes, arguments and environment, forks, and gives the parent's ends to a ChildProcess,
// whose watcher thread polls them together with the pidfd. From then on the watcher appends lines,
// marks streams as ended and stores the wait status, under mutex_ and with a notify on changed_,
// where the waiting calls sleep. Reading calls move a cursor in their stream, while searches over
// the whole output leave it alone. Stopping signals the child and waits for the watcher to reap
// it.
extern char** environ;

namespace pavlune::test {

namespace {

int pidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// Leaves -1 behind, so a second call on the same descriptor does nothing. spawn relies on this
// when closeAll runs after some ends have already been closed.
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// The child's environment: ours with `changes` applied, in the order given.
std::vector<std::string> environmentWith(const ChildProcess::Environment& changes) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry; ++entry) result.emplace_back(*entry);
    for (const auto& [name, value] : changes) {
        const std::string prefix = name + "=";
        // Old entries go first, so a set value replaces the inherited one and an empty optional
        // simply removes it. The "=" in the prefix keeps a change to PATH from touching an entry
        // such as PATH_X=1.
        std::erase_if(result, [&](const std::string& item) { return item.rfind(prefix, 0) == 0; });
        if (value) result.push_back(prefix + *value);
    }
    return result;
}

}  // namespace

// The stored test captures its own copy of the text instead of this, so a copied or moved
// LineMatch keeps working. text_ is declared before test_ and is therefore already filled when the
// capture copies it.
LineMatch::LineMatch(std::string text, std::function<bool(const std::string&, const std::string&)> test)
    : text_(std::move(text)), test_([text = text_, test = std::move(test)](const std::string& line) {
          return test(line, text);
      }) {}

LineMatch LineMatch::exactly(std::string text) {
    return {std::move(text), [](const std::string& line, const std::string& t) { return line == t; }};
}

LineMatch LineMatch::startingWith(std::string text) {
    // With a start position of 0, rfind can only match at the very beginning and does not search
    // the rest of the line.
    return {std::move(text), [](const std::string& line, const std::string& t) { return line.rfind(t, 0) == 0; }};
}

LineMatch LineMatch::endingWith(std::string text) {
    return {std::move(text), [](const std::string& line, const std::string& t) {
                // The size check comes first because the subtraction would wrap for a line shorter
                // than the text. For "12:00 done" and "done" the comparison starts at 10 - 4 = 6.
                return line.size() >= t.size() && line.compare(line.size() - t.size(), t.size(), t) == 0;
            }};
}

LineMatch LineMatch::containing(std::string text) {
    return {std::move(text),
            [](const std::string& line, const std::string& t) { return line.find(t) != std::string::npos; }};
}

std::unique_ptr<ChildProcess> ChildProcess::spawn(const std::vector<std::string>& argv) {
    return spawn(argv, Options{});
}

std::unique_ptr<ChildProcess> ChildProcess::spawn(const std::vector<std::string>& argv, const Options& options) {
    if (argv.empty()) return nullptr;
    int output[2] = {-1, -1}, errors[2] = {-1, -1}, input[2] = {-1, -1};
    auto closeAll = [&] {
        for (int* pair : {output, errors, input}) {
            closeFd(pair[0]);
            closeFd(pair[1]);
        }
    };
    // Pipes that were not asked for stay at -1. O_CLOEXEC closes the original descriptors at exec,
    // so the program keeps just the dup2 copies on 0, 1 and 2, and a child spawned later does not
    // hold these pipes open.
    if (::pipe2(output, O_CLOEXEC) != 0 ||
        (options.errors == Errors::separate && ::pipe2(errors, O_CLOEXEC) != 0) ||
        (options.openInput && ::pipe2(input, O_CLOEXEC) != 0)) {
        closeAll();
        return nullptr;
    }
    // Everything the child needs is prepared before fork: after it, only async-signal-safe calls.
    std::vector<std::string> envStrings = environmentWith(options.environment);
    std::vector<char*> envp;
    // envp points into the strings of envStrings, which must not change or go away before the
    // exec; argp depends on args in the same way.
    for (auto& entry : envStrings) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (auto& arg : args) argp.push_back(arg.data());
    argp.push_back(nullptr);
    const bool verbose = std::getenv("PAVLUNE_E2E_VERBOSE") != nullptr;
    const pid_t parent = ::getpid();

    const pid_t pid = ::fork();
    if (pid == 0) {
        // The child dies with the test, even when the test crashes.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no death signal would arrive any more; a
        // changed parent id reveals that case.
        if (::getppid() != parent) ::_exit(127);
        if (input[0] >= 0) {
            ::dup2(input[0], STDIN_FILENO);
        } else {
            const int null = ::open("/dev/null", O_RDONLY);
            ::dup2(null, STDIN_FILENO);
        }
        ::dup2(output[1], STDOUT_FILENO);
        // With discard and the verbose variable set, no branch applies and the child keeps the
        // test's own standard error.
        if (options.errors == Errors::merge) {
            ::dup2(output[1], STDERR_FILENO);
        } else if (options.errors == Errors::separate) {
            ::dup2(errors[1], STDERR_FILENO);
        } else if (!verbose) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDERR_FILENO);
        }
        ::execvpe(argp[0], argp.data(), envp.data());
        ::_exit(127);
    }
    // The parent gives up the child's ends whether or not the fork succeeded. A write end left
    // open here would keep the output from ever reaching end of file.
    closeFd(output[1]);
    closeFd(errors[1]);
    closeFd(input[0]);
    if (pid < 0) {
        closeAll();
        return nullptr;
    }
    // The child has not been reaped yet, so its pid cannot have passed to another process.
    const int pidfd = pidfdOpen(pid);
    if (pidfd < 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        closeAll();
        return nullptr;
    }
    // The exec failing shows as exit status 127, as from a shell.
    return std::unique_ptr<ChildProcess>(new ChildProcess(pid, pidfd, output[0], errors[0], input[1]));
}

ChildProcess::ChildProcess(pid_t pid, int pidfd, int output, int errors, int input)
    : pid_(pid), pidfd_(pidfd), input_(input), wake_(::eventfd(0, EFD_CLOEXEC)) {
    output_.fd = output;
    errors_.fd = errors;
    // Without a separate error pipe this stream counts as ended from the start: the watcher does
    // not poll it, and readErrorLine returns nothing without waiting.
    errors_.ended = errors < 0;
    // Comes last, because the watcher uses the streams filled in above as soon as it runs.
    watcher_ = std::thread([this] { watch(); });
}

// The order matters: stop needs the watcher alive to reap the child, the eventfd then ends its
// loop, and the descriptors are closed only after the join because the watcher polls them until
// then.
ChildProcess::~ChildProcess() {
    stop();
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
    watcher_.join();
    closeFd(output_.fd);
    closeFd(errors_.fd);
    closeFd(pidfd_);
    closeFd(wake_);
}

void ChildProcess::watch() {
    for (;;) {
        // poll ignores entries with a negative descriptor, so an ended stream or a reaped child
        // drops out here instead of waking the loop again and again.
        pollfd fds[4] = {{wake_, POLLIN, 0}, {-1, POLLIN, 0}, {-1, POLLIN, 0}, {-1, POLLIN, 0}};
        {
            std::lock_guard lock(mutex_);
            if (!output_.ended) fds[1].fd = output_.fd;
            if (!errors_.ended) fds[2].fd = errors_.fd;
            if (!status_) fds[3].fd = pidfd_;
            // Output held open by a grandchild after the child's end keeps this thread until destruction.
        }
        if (::poll(fds, 4, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents) return;
        if (fds[1].revents) readInto(output_);
        if (fds[2].revents) readInto(errors_);
        if (fds[3].revents) {
            // What it wrote before it ended is in the pipes now: read it all before saying it ended.
            for (Stream* stream : {&output_, &errors_}) {
                // The zero timeout stops the loop at an empty pipe as well as at end of file, so a
                // grandchild that still holds the pipe open cannot block it.
                for (pollfd ready{stream->fd, POLLIN, 0}; !stream->ended && ::poll(&ready, 1, 0) > 0;) readInto(*stream);
            }
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                std::lock_guard lock(mutex_);
                // Set only after the pipes were drained, so whoever sees a status also finds in
                // the transcript what the child itself wrote.
                status_ = status;
                changed_.notify_all();
            }
        }
    }
}

void ChildProcess::readInto(Stream& stream) {
    char chunk[4096];
    // The read happens outside the lock, so readers are not held up by it; only the filing of the
    // result needs mutex_.
    const ssize_t got = ::read(stream.fd, chunk, sizeof chunk);
    std::lock_guard lock(mutex_);
    if (got <= 0) {
        if (got < 0 && errno == EINTR) return;
        // At end of file, or on an error other than EINTR, text without a final newline still
        // becomes a line.
        if (!stream.partial.empty()) stream.lines.push_back(std::move(stream.partial));
        stream.partial.clear();
        stream.ended = true;
    } else {
        stream.partial.append(chunk, static_cast<std::size_t>(got));
        // One chunk may finish several lines or none. With "ab" left over and "c\nde" read, "abc"
        // becomes a line and "de" waits for the next read.
        for (auto end = stream.partial.find('\n'); end != std::string::npos; end = stream.partial.find('\n')) {
            stream.lines.push_back(stream.partial.substr(0, end));
            stream.partial.erase(0, end + 1);
        }
    }
    changed_.notify_all();
}

std::optional<std::string> ChildProcess::nextLine(Stream& stream, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The end of the stream also wakes the wait, but lines still queued are handed out first. A
    // returned line is copied and stays in the list, so hasLine and transcript still see it.
    changed_.wait_for(lock, timeout, [&] { return stream.next < stream.lines.size() || stream.ended; });
    if (stream.next >= stream.lines.size()) return std::nullopt;
    return stream.lines[stream.next++];
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
    return nextLine(output_, timeout);
}

std::optional<std::string> ChildProcess::readErrorLine(std::chrono::milliseconds timeout) {
    return nextLine(errors_, timeout);
}

std::optional<std::string> ChildProcess::waitForLine(const LineMatch& match, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The time left is measured against one fixed deadline, so lines that do not match cannot
        // prolong the wait. Once it has passed, the timeout is clamped to 0 and lines already
        // queued are still tried.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        auto line = readLine(std::max(left, std::chrono::milliseconds(0)));
        if (!line) return std::nullopt;
        if (match(*line)) return line;
    }
}

bool ChildProcess::hasLine(const LineMatch& match) const {
    std::lock_guard lock(mutex_);
    for (const auto& line : output_.lines) {
        if (match(line)) return true;
    }
    return false;
}

bool ChildProcess::waitUntilLine(const LineMatch& match, std::chrono::milliseconds timeout) const {
    return waitUntilLines(match, 1, timeout);
}

std::size_t ChildProcess::countLines(const LineMatch& match) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(output_.lines.begin(), output_.lines.end(), match));
}

bool ChildProcess::waitUntilLines(const LineMatch& match, std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    std::size_t checked = 0;
    std::size_t found = 0;
    return changed_.wait_for(lock, timeout, [&] {
        // checked and found survive between wake-ups, so each line is tested once. With count 2
        // and one match in the first three lines, the next wake-up goes on at the fourth line with
        // found at 1.
        for (; checked < output_.lines.size() && found < count; ++checked) found += match(output_.lines[checked]);
        return found >= count || output_.ended;
    }) && found >= count;
}

// Takes no lock itself, so the caller must hold mutex_. An unfinished last line is included,
// without a newline.
std::string ChildProcess::join(const Stream& stream) {
    std::string text;
    for (const auto& line : stream.lines) text += line + "\n";
    return text + stream.partial;
}

std::string ChildProcess::transcript() const {
    std::lock_guard lock(mutex_);
    return join(output_);
}

std::string ChildProcess::errorTranscript() const {
    std::lock_guard lock(mutex_);
    return join(errors_);
}

bool ChildProcess::writeLine(const std::string& line) {
    if (input_ < 0) return false;
    const std::string text = line + "\n";
    // A write that takes only part of the line also counts as a failure.
    return ::write(input_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

void ChildProcess::closeInput() { closeFd(input_); }

bool ChildProcess::running() const {
    std::lock_guard lock(mutex_);
    return !status_;
}

bool ChildProcess::waitForEnd(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return status_.has_value(); });
}

std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds timeout) const {
    if (!waitForEnd(timeout)) return std::nullopt;
    // Dereferencing is fine after waitForEnd returned true, because status_ is never cleared once
    // set.
    const int status = *waitStatus();
    if (!WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

std::optional<int> ChildProcess::waitStatus() const {
    std::lock_guard lock(mutex_);
    return status_;
}

bool ChildProcess::signal(int signalNumber) {
    std::lock_guard lock(mutex_);
    if (status_) return false;
    return ::syscall(SYS_pidfd_send_signal, pidfd_, signalNumber, nullptr, 0) == 0;
}

void ChildProcess::stop(std::chrono::milliseconds grace) {
    // End of file on its input may already let the child finish by itself. A repeated stop does no
    // harm, since signal returns false once the child is reaped.
    closeInput();
    if (!signal(SIGTERM)) return;
    if (waitForEnd(grace)) return;
    signal(SIGKILL);
    // SIGKILL cannot be caught or ignored, so this long limit stands in for waiting until the
    // watcher has reaped the child.
    waitForEnd(std::chrono::hours(1));
}

}  // namespace pavlune::test
