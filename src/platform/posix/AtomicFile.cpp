// Temporary file, fsync, rename over the target, fsync of the folder.
#include "platform/posix/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "platform/FileDescriptor.h"

namespace pavlune::platform::posix {

namespace fs = std::filesystem;

// Replaces a file by preparing a complete temporary beside it and renaming that over the target.
// The temporary sits in the target's own folder because rename cannot cross file systems.
// Permissions, contents and flush must all be done before the rename, since from then on readers
// see the new file. The cleanup function recognises leftovers by the same name pattern, so the two
// have to change together.
std::optional<AtomicFile::Failure> AtomicFile::write(const fs::path& target, const std::string& bytes,
                                                     std::optional<mode_t> mode) {
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    // Hidden, and without the target's extension: folder scanners never take it for an entry.
    std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    // mkostemp writes the chosen characters into pattern itself, so the path is copied from it
    // only afterwards.
    FileDescriptor fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!fd) return Failure{"create a temporary file", errno};
    const fs::path temporary = pattern;
    // The error comes in as an argument, so errno is read before unlink can change it.
    auto fail = [&](const char* step, int error) {
        ::unlink(temporary.c_str());
        return Failure{step, error};
    };

    if (!mode) {
        struct stat previous {};
        // The mask drops the file type and keeps the permission bits: 0100644 becomes 0644.
        mode = ::stat(target.c_str(), &previous) == 0 ? (previous.st_mode & 07777) : 0600;
    }
    // fchmod ignores the umask, so the mode is exact.
    if (::fchmod(fd.get(), *mode) != 0) return fail("set permissions", errno);

    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t count = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
        // A signal arrived before anything was written; the same bytes are tried again.
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return fail("write", errno);
        written += static_cast<std::size_t>(count);
    }
    // Without this flush, a crash after the rename could leave the target's name on missing or
    // partial contents.
    if (::fsync(fd.get()) != 0) return fail("flush", errno);
    if (int error = fd.close()) return fail("close", error);
    if (::rename(temporary.c_str(), target.c_str()) != 0) return fail("replace the file", errno);

    // The new contents are in place; this only makes the rename itself survive a power loss.
    syncFolder(folder);
    return std::nullopt;
}

void AtomicFile::syncFolder(const fs::path& folder) {
    FileDescriptor folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd) ::fsync(folderFd.get());
}

int AtomicFile::removeStaleTemporaries(const fs::path& target) {
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    const std::string prefix = "." + target.filename().string() + ".";
    // mkostemp's six characters.
    auto isTemporaryName = [&](const std::string& name) {
        // For "a.txt" the prefix is ".a.txt.", 7 characters, so only names of 13 can match:
        // ".a.txt.x1Y2z3" does, ".a.txt.bak" does not.
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) return false;
        for (std::size_t i = prefix.size(); i < name.size(); ++i) {
            if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
        }
        return true;
    };
    int removed = 0;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!isTemporaryName(name)) continue;
        struct stat info {};
        // lstat does not follow links, so a symbolic link with a matching name is left alone.
        if (::lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) continue;
        if (::unlink(it->path().c_str()) == 0) ++removed;
    }
    if (removed > 0) syncFolder(folder);
    return removed;
}

}  // namespace pavlune::platform::posix
