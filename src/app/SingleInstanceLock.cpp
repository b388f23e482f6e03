// The single-instance lock: flock on <runtime dir>/pavlune.lock, opened close-on-exec.
#include "app/SingleInstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace pavlune {

namespace {

std::string lockPath(const std::optional<std::string>& directory) {
    return (directory ? *directory : SingleInstanceLock::defaultDirectory()) + "/pavlune.lock";
}

}  // namespace

std::string SingleInstanceLock::defaultDirectory() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) return runtime;
    std::string fallback = "/tmp/pavlune-" + std::to_string(getuid());
    ::mkdir(fallback.c_str(), 0700);
    return fallback;
}

std::optional<SingleInstanceLock> SingleInstanceLock::acquire(const std::optional<std::string>& directory) {
    const std::string path = lockPath(directory);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return std::nullopt;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    // The pid is informational, for the message a second instance prints.
    std::string pid = std::to_string(getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] auto written = ::pwrite(fd, pid.data(), pid.size(), 0);
    }
    return SingleInstanceLock(fd);
}

std::optional<SingleInstanceLock> SingleInstanceLock::acquireWithin(double seconds,
                                                                   const std::optional<std::string>& directory) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (auto lock = acquire(directory)) return lock;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::optional<pid_t> SingleInstanceLock::holder(const std::optional<std::string>& directory) {
    const std::string path = lockPath(directory);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    char buffer[32] = {};
    auto n = ::read(fd, buffer, sizeof(buffer) - 1);
    ::close(fd);
    if (n <= 0) return std::nullopt;
    char* end = nullptr;
    long value = std::strtol(buffer, &end, 10);
    if (end == buffer || value <= 0) return std::nullopt;
    return static_cast<pid_t>(value);
}

SingleInstanceLock::SingleInstanceLock(SingleInstanceLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

SingleInstanceLock& SingleInstanceLock::operator=(SingleInstanceLock&& other) noexcept {
    if (this != &other) {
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
