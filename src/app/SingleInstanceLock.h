// Keeps two switchers from fighting over the keyboard: an flock on a file in the runtime folder.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace pavlune {

class SingleInstanceLock {
public:
    // What an attempt to take the lock came to. Only `heldByAnotherInstance` means another switcher runs;
    // `failed` is a problem of the lock file itself (missing folder, permissions, a file system without locks).
    enum class Outcome { acquired, heldByAnotherInstance, failed };
    struct AcquireResult;

    // Takes the lock in `directory` (default: $XDG_RUNTIME_DIR, else a private folder /tmp/pavlune-<uid>).
    static AcquireResult acquire(const std::optional<std::string>& directory = std::nullopt);
    // The pid written by the holder, when another process holds the lock.
    static std::optional<pid_t> holder(const std::optional<std::string>& directory = std::nullopt);
    static std::string defaultDirectory();
    static std::string lockPath(const std::optional<std::string>& directory = std::nullopt);

    SingleInstanceLock(SingleInstanceLock&& other) noexcept;
    SingleInstanceLock& operator=(SingleInstanceLock&& other) noexcept;
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;
    ~SingleInstanceLock();

private:
    explicit SingleInstanceLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

struct SingleInstanceLock::AcquireResult {
    Outcome outcome = Outcome::failed;
    // Held for as long as this (or what it is moved into) lives; only when acquired.
    std::optional<SingleInstanceLock> lock;
    std::string path;
    // The other instance's pid, when it is held elsewhere and the holder wrote it.
    std::optional<pid_t> holder;
    // When failed: the step ("open", "lock") and its errno.
    std::string failedStep;
    int error = 0;

    // Why the lock was not taken, for one log line; empty when acquired.
    std::string description() const;
};

}  // namespace pavlune
