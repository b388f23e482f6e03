// Keeps two switchers from fighting over the keyboard: an flock on a file in the runtime folder.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace pavlune {

class SingleInstanceLock {
public:
    // Takes the lock in `directory` (default: $XDG_RUNTIME_DIR, else /tmp/pavlune-<uid>).
    static std::optional<SingleInstanceLock> acquire(const std::optional<std::string>& directory = std::nullopt);
    // Tries again until `seconds` have passed: an instance started by a self-update waits for the old one to end.
    static std::optional<SingleInstanceLock> acquireWithin(double seconds,
                                                           const std::optional<std::string>& directory = std::nullopt);
    // The pid written by the holder, when another process holds the lock.
    static std::optional<pid_t> holder(const std::optional<std::string>& directory = std::nullopt);
    static std::string defaultDirectory();

    SingleInstanceLock(SingleInstanceLock&& other) noexcept;
    SingleInstanceLock& operator=(SingleInstanceLock&& other) noexcept;
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;
    ~SingleInstanceLock();

private:
    explicit SingleInstanceLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace pavlune
