// The one careful small-file reader: stat first, open non-blocking, check again on the descriptor, read capped.
#include "platform/SmallFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace pavlune::platform {

namespace {

// Reads a file by path into a SmallFile that ends up with either the bytes or a problem. read and
// readPrefix both run readUpTo and differ in what the limit means: a size the file may not exceed,
// or a count at which reading stops. problemText later words the recorded problem from the stored
// errno or limit, the latter formatted by sizeText.
std::string sizeText(std::size_t bytes) {
    constexpr std::size_t kib = 1024, mib = 1024 * 1024;
    // Only exact multiples get a unit, so the text is never rounded: 16777216 gives "16 MiB", 1536
    // gives "1536 bytes".
    if (bytes >= mib && bytes % mib == 0) return std::to_string(bytes / mib) + " MiB";
    if (bytes >= kib && bytes % kib == 0) return std::to_string(bytes / kib) + " KiB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace

SmallFile SmallFile::read(const std::string& path, std::size_t limit) { return readUpTo(path, limit, true); }

SmallFile SmallFile::readPrefix(const std::string& path, std::size_t count) { return readUpTo(path, count, false); }

SmallFile SmallFile::readUpTo(const std::string& path, std::size_t limit, bool wholeFile) {
    SmallFile file;
    file.limit_ = limit;
    // Drops bytes already read but keeps status_, so a caller can still see what was refused. It
    // moves `file` out, so each use must return at once.
    auto fail = [&file](Problem problem, int error = 0) {
        file.problem_ = problem;
        file.error_ = error;
        file.bytes_.clear();
        return std::move(file);
    };

    // A device is refused before it is opened: opening one can have effects of its own.
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0) {
        const int error = errno;
        // ENOTDIR means that a parent in the path is not a directory, so the file cannot exist
        // either.
        return fail(error == ENOENT || error == ENOTDIR ? Problem::missing : Problem::unreadable, error);
    }
    file.status_ = named;
    if (!S_ISREG(named.st_mode)) return fail(Problem::notRegularFile);
    if (wholeFile && static_cast<std::uintmax_t>(named.st_size) > limit) return fail(Problem::tooLarge);

    // Non-blocking: should a FIFO take the file's place after the stat, the open still returns at once.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        return fail(error == ENOENT ? Problem::missing : Problem::unreadable, error);
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        // Saved first, because close() may overwrite errno.
        const int error = errno;
        ::close(fd);
        return fail(Problem::unreadable, error);
    }
    // The path may name another file by now, so the descriptor's own status replaces the earlier
    // one and the checks are repeated on it.
    file.status_ = opened;
    if (!S_ISREG(opened.st_mode)) {
        ::close(fd);
        return fail(Problem::notRegularFile);
    }
    if (wholeFile && static_cast<std::uintmax_t>(opened.st_size) > limit) {
        ::close(fd);
        return fail(Problem::tooLarge);
    }

    // Only a hint, capped so that a short prefix of a huge file does not reserve the file's full
    // size.
    file.bytes_.reserve(std::min<std::size_t>(static_cast<std::size_t>(opened.st_size), limit));
    char buffer[16384];
    for (;;) {
        std::size_t want = sizeof buffer;
        // With a limit of 20000, a full first read of 16384 leaves at most 3616 to ask for; a
        // limit of 0 reads nothing. A whole-file read keeps asking for full buffers, so that
        // growth past the limit is noticed.
        if (!wholeFile) {
            if (file.bytes_.size() >= limit) break;
            want = std::min(want, limit - file.bytes_.size());
        }
        const ssize_t got = ::read(fd, buffer, want);
        if (got == 0) break;
        if (got < 0) {
            // A signal arrived before any data was transferred, so retrying loses nothing.
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            return fail(Problem::unreadable, error);
        }
        file.bytes_.append(buffer, static_cast<std::size_t>(got));
        // The file may have grown since it was measured.
        if (wholeFile && file.bytes_.size() > limit) {
            ::close(fd);
            return fail(Problem::tooLarge);
        }
    }
    ::close(fd);
    return file;
}

std::string SmallFile::problemText() const {
    if (!problem_) return {};
    switch (*problem_) {
        case Problem::notRegularFile: return "not a regular file";
        case Problem::tooLarge: return "larger than " + sizeText(limit_);
        case Problem::missing:
        case Problem::unreadable: return std::generic_category().message(error_);
    }
    return {};
}

}  // namespace pavlune::platform
