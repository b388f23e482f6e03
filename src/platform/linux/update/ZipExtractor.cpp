// libarchive's reader for zip and its disk writer with the secure-extraction flags, entry by entry.
#include "platform/linux/update/ZipExtractor.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace pavlune::platform::linux_ {

namespace {

// A name that stays inside the destination: relative, no "..", no empty or "." tricks beyond a trailing slash.
std::optional<std::string> unsafeName(const std::string& name) {
    // Without this an empty name would pass, since the loop below has no part to look at.
    if (name.empty()) return "an entry has no name";
    if (name.front() == '/') return "absolute entry \"" + name + "\"";
    std::size_t start = 0;
    while (start < name.size()) {
        auto end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        const std::string part = name.substr(start, end - start);
        // Whole parts are compared, so "a/../b" is refused at its second part while "a..b" passes.
        if (part == "..") return "entry \"" + name + "\" leaves the folder";
        // For "lib/" the first part ends at 3 and start becomes 4, the size, so a trailing slash
        // ends the loop.
        start = end + 1;
    }
    if (name.find('\\') != std::string::npos) return "entry \"" + name + "\" has a backslash";
    return std::nullopt;
}

std::string errorText(archive* a) {
    // libarchive returns null when no error text was set, and a std::string must not be built from
    // null.
    const char* text = archive_error_string(a);
    return text ? text : "unknown error";
}

int openFolder(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

// libarchive writes relative to the working directory; this keeps it inside the destination and puts it back.
class WorkingDirectory {
public:
    // The old folder is kept as a descriptor, so the way back does not depend on its path. The
    // working directory belongs to the whole process, not to one thread.
    explicit WorkingDirectory(const std::string& path) : previous_(openFolder(".")) {
        entered_ = previous_ >= 0 && ::chdir(path.c_str()) == 0;
    }
    ~WorkingDirectory() {
        if (previous_ >= 0) {
            // Goes back only if the constructor really left; the descriptor is closed in either
            // case.
            if (entered_) [[maybe_unused]] int ignored = ::fchdir(previous_);
            ::close(previous_);
        }
    }
    bool entered() const { return entered_; }

private:
    int previous_;
    bool entered_ = false;
};

int fixFolderMode(const char* path, const struct stat* info, int type, struct FTW*) {
    if (type == FTW_D || type == FTW_DP) ::chmod(path, 0755);
    (void)info;
    // Any other value would stop the nftw walk early.
    return 0;
}

}  // namespace

// Checks each entry's name, type and running size before its bytes reach the disk, and stops at
// the first problem with a sentence for the caller. An early return leaves the destination with
// whatever was unpacked until then.
Failure ZipExtractor::extract(const std::string& package, const std::string& destination, const Limits& limits) {
    struct stat packageInfo {};
    if (::stat(package.c_str(), &packageInfo) != 0) return "cannot read the package: " + std::string(std::strerror(errno));
    // mkdir fails if the path exists, so unpacking starts in a new, empty folder that only this
    // user can enter.
    if (::mkdir(destination.c_str(), 0700) != 0) {
        return "cannot create " + destination + ": " + std::strerror(errno);
    }
    std::unique_ptr<archive, int (*)(archive*)> reader(archive_read_new(), archive_read_free);
    std::unique_ptr<archive, int (*)(archive*)> writer(archive_write_disk_new(), archive_write_free);
    archive_read_support_format_zip(reader.get());
    // The writer repeats the checks on ".." and absolute paths and also refuses to go through
    // symbolic links on disk. ARCHIVE_EXTRACT_PERM makes it apply the modes set below regardless
    // of the umask.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                     ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS | ARCHIVE_EXTRACT_PERM |
                                                     ARCHIVE_EXTRACT_NO_OVERWRITE);
    if (archive_read_open_filename(reader.get(), package.c_str(), 1 << 16) != ARCHIVE_OK) {
        return "not a zip archive: " + errorText(reader.get());
    }
    // Entered only after the package is open, because a relative package path would no longer
    // resolve from inside the destination.
    WorkingDirectory inside(destination);
    if (!inside.entered()) return "cannot enter " + destination;

    // A package of 1,000 bytes with a maxRatio of 100 may grow to 100,000 bytes.
    const std::uint64_t ratioLimit = static_cast<std::uint64_t>(packageInfo.st_size) * limits.maxRatio;
    std::size_t entries = 0;
    std::uint64_t total = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        if (status != ARCHIVE_OK) return "damaged archive: " + errorText(reader.get());
        // Folders count too. With a limit of 10, the tenth entry passes and the eleventh is
        // refused.
        if (++entries > limits.maxEntries) return "more than " + std::to_string(limits.maxEntries) + " entries";
        const char* rawName = archive_entry_pathname(entry);
        const std::string name = rawName ? rawName : "";
        if (auto why = unsafeName(name)) return *why;
        // A hard link can carry the type of a regular file, so the type test below would not catch
        // it.
        if (archive_entry_hardlink(entry)) return "entry \"" + name + "\" is a hard link";
        const auto type = archive_entry_filetype(entry);
        if (type != AE_IFREG && type != AE_IFDIR) {
            return "entry \"" + name + "\" is " + (type == AE_IFLNK ? "a symbolic link" : "not a file or folder");
        }
        // One execute bit for anyone is enough: 0744 becomes 0755 and 0640 becomes 0644. Setuid,
        // setgid and sticky bits from the archive are dropped.
        const bool executable = (archive_entry_perm(entry) & 0111) != 0;
        archive_entry_set_perm(entry, type == AE_IFDIR || executable ? 0755 : 0644);
        archive_entry_set_uid(entry, ::getuid());
        archive_entry_set_gid(entry, ::getgid());
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
            return "cannot unpack \"" + name + "\": " + errorText(writer.get());
        }
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        for (;;) {
            const int read = archive_read_data_block(reader.get(), &block, &size, &offset);
            if (read == ARCHIVE_EOF) break;
            if (read != ARCHIVE_OK) return "damaged entry \"" + name + "\": " + errorText(reader.get());
            // The total runs across all entries and counts bytes really unpacked, not sizes the
            // archive declares. It is tested before the write, so the block that crosses a limit
            // is not written.
            total += size;
            if (total > limits.maxTotalBytes) return "unpacks to more than " + std::to_string(limits.maxTotalBytes) + " bytes";
            // The ratio counts only above the floor, so small, highly compressible packages pass.
            // With a floor of 1,000,000 and a ratioLimit of 100,000, a total of 900,000 is
            // accepted and 1,000,001 is refused.
            if (total > limits.ratioFloorBytes && total > ratioLimit) {
                return "unpacks to more than " + std::to_string(limits.maxRatio) + " times its size";
            }
            if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK) {
                return "cannot write \"" + name + "\": " + errorText(writer.get());
            }
        }
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
            return "cannot finish \"" + name + "\": " + errorText(writer.get());
        }
    }
    // Closing applies the folder attributes libarchive holds back until the end, so it has to come
    // before the modes are set below.
    if (archive_write_close(writer.get()) != ARCHIVE_OK) {
        return "cannot finish unpacking: " + errorText(writer.get());
    }
    // Folders made on the way to a file follow the umask; a bundle's folders are 0755 whatever it is.
    ::nftw(destination.c_str(), fixFolderMode, 16, FTW_PHYS);
    ::chmod(destination.c_str(), 0700);
    return std::nullopt;
}

}  // namespace pavlune::platform::linux_
