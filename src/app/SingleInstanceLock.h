// Keeps two switchers from fighting over the keyboard: an flock on a file in the runtime folder.
#pragma once

#include <sys/types.h>

#include <chrono>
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
    // With `wait`, a lock held by another instance is tried again until that time has passed: an instance
    // started by a self-update waits for the one that started it to end. A failing lock file never waits.
    static AcquireResult acquire(const std::optional<std::string>& directory = std::nullopt,
                                 std::chrono::milliseconds wait = std::chrono::milliseconds::zero());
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
    static AcquireResult tryAcquire(const std::optional<std::string>& directory);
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
