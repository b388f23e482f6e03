// Reads a small file whose path came from elsewhere: regular files only, capped, never blocking on a FIFO or device.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <optional>
#include <string>

namespace pavlune::platform {

class SmallFile {
public:
    enum class Problem { missing, unreadable, notRegularFile, tooLarge };

    // The whole file when it is a regular file of at most `limit` bytes.
    static SmallFile read(const std::string& path, std::size_t limit);
    // The first `count` bytes (fewer when the file is shorter) of a regular file of any size.
    static SmallFile readPrefix(const std::string& path, std::size_t count);

    bool ok() const { return !problem_; }
    // Empty unless ok().
    const std::string& bytes() const { return bytes_; }
    std::optional<std::string> takeBytes() && {
        if (!ok()) return std::nullopt;
        return std::move(bytes_);
    }
    const std::optional<Problem>& problem() const { return problem_; }
    // errno behind `missing` and `unreadable`; 0 otherwise.
    int error() const { return error_; }
    // What stat said about the path (the opened file once it was opened); absent when stat failed.
    const std::optional<struct stat>& status() const { return status_; }
    // A short reason for logs: "not a regular file", "larger than 16 MiB", or the system's error text.
    std::string problemText() const;

private:
    static SmallFile readUpTo(const std::string& path, std::size_t limit, bool wholeFile);

    std::string bytes_;
    std::optional<Problem> problem_;
    int error_ = 0;
    std::size_t limit_ = 0;
    std::optional<struct stat> status_;
};

}  // namespace pavlune::platform
