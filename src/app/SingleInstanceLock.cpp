// The single-instance lock: flock on <runtime dir>/pavlune.lock, opened close-on-exec.
#include "app/SingleInstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>

namespace pavlune {

// Lets one instance run at a time through a non-blocking flock, which lasts while the descriptor
// it was taken on stays open. acquire repeats single attempts until one ends in something other
// than a held lock or the deadline passes. The winner writes its pid into the file and keeps the
// descriptor in a move-only object that closes it at destruction; the loser reads that pid for its
// message. The file itself stays behind, so its presence does not mean that an instance runs.
std::string SingleInstanceLock::lockPath(const std::optional<std::string>& directory) {
    return (directory ? *directory : defaultDirectory()) + "/pavlune.lock";
}

std::string SingleInstanceLock::defaultDirectory() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) return runtime;
    std::string fallback = "/tmp/pavlune-" + std::to_string(getuid());
    ::mkdir(fallback.c_str(), 0700);
    return fallback;
}

SingleInstanceLock::AcquireResult SingleInstanceLock::acquire(const std::optional<std::string>& directory,
                                                              std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        auto result = tryAcquire(directory);
        // The deadline is checked after the attempt, so a zero wait still makes one try. A wait of
        // 50 ms tries at about 0, 20, 40 and 60 ms.
        if (result.outcome != Outcome::heldByAnotherInstance || std::chrono::steady_clock::now() >= deadline) {
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

SingleInstanceLock::AcquireResult SingleInstanceLock::tryAcquire(const std::optional<std::string>& directory) {
    AcquireResult result;
    result.path = lockPath(directory);
    auto fail = [&result](const char* step, int error) {
        result.outcome = Outcome::failed;
        result.failedStep = step;
        result.error = error;
        return std::move(result);
    };
    // O_CLOEXEC keeps a program started from this one from inheriting the descriptor and holding
    // the lock after this process has ended. O_NOFOLLOW makes the open fail when the lock file's
    // name is a symbolic link.
    const int fd = ::open(result.path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail("open", errno);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
        // Saved before the close below, which may overwrite errno.
        const int error = errno;
        if (error == EINTR) continue;
        ::close(fd);
        if (error != EWOULDBLOCK) return fail("lock", error);
        result.outcome = Outcome::heldByAnotherInstance;
        // Can be empty: the holder may have taken the lock and not written its pid yet.
        result.holder = holder(directory);
        return result;
    }
    // The pid is informational, for the message a second instance prints.
    std::string pid = std::to_string(getpid()) + "\n";
    // The file is emptied only under the lock; truncating it at open would erase a running
    // holder's pid.
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] auto written = ::pwrite(fd, pid.data(), pid.size(), 0);
    }
    result.outcome = Outcome::acquired;
    // The temporary gives its descriptor up to the result and is left with -1, so its destructor
    // does not release the lock.
    result.lock = SingleInstanceLock(fd);
    return result;
}

std::optional<pid_t> SingleInstanceLock::holder(const std::optional<std::string>& directory) {
    const std::string path = lockPath(directory);
    // O_NONBLOCK keeps the open from waiting for a writer if the path is a FIFO.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    char buffer[32] = {};
    auto n = ::read(fd, buffer, sizeof(buffer) - 1);
    ::close(fd);
    if (n <= 0) return std::nullopt;
    char* end = nullptr;
    long value = std::strtol(buffer, &end, 10);
    // Text without a leading number, zero and negative values all count as no pid.
    if (end == buffer || value <= 0) return std::nullopt;
    return static_cast<pid_t>(value);
}

std::string SingleInstanceLock::AcquireResult::description() const {
    switch (outcome) {
        case Outcome::acquired: return {};
        case Outcome::heldByAnotherInstance:
            return "Pavlune is already running" + (holder ? " (pid " + std::to_string(*holder) + ")" : std::string());
        case Outcome::failed:
            return "cannot " + failedStep + " the single-instance lock " + path + ": " +
                   std::generic_category().message(error);
    }
    return {};
}

SingleInstanceLock::SingleInstanceLock(SingleInstanceLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

SingleInstanceLock& SingleInstanceLock::operator=(SingleInstanceLock&& other) noexcept {
    if (this != &other) {
        // Assigning over a held lock releases that one first.
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

SingleInstanceLock::~SingleInstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace pavlune
