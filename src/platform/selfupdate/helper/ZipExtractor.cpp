// libarchive's reader for zip, and files written entry by entry relative to the destination's descriptor.
#include "platform/selfupdate/helper/ZipExtractor.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "platform/FileDescriptor.h"

namespace pavlune::platform::selfupdate::helper {

namespace {

// A name that stays inside the destination: relative, no "..", no empty or "." tricks beyond a trailing slash.
std::optional<std::string> unsafeName(const std::string& name) {
    // The result is a reason to refuse, so nothing means the name is acceptable. extract() turns a
    // missing pathname into the empty string, which is refused here.
    if (name.empty()) return "an entry has no name";
    if (name.front() == '/') return "absolute entry \"" + name + "\"";
    std::size_t start = 0;
    while (start < name.size()) {
        // Whole parts are compared, so "a..b" passes while "a/../b" is refused on its second part:
        // the first round takes "a" and moves start to 2, the next takes "..".
        auto end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        const std::string part = name.substr(start, end - start);
        if (part == "..") return "entry \"" + name + "\" leaves the folder";
        start = end + 1;
    }
    // The split above knows only '/', so a name such as "a\..\b" went through it as a single part;
    // it is refused here.
    if (name.find('\\') != std::string::npos) return "entry \"" + name + "\" has a backslash";
    return std::nullopt;
}

std::string errorText(archive* a) {
    // libarchive returns null when it has no message, and a std::string must not be built from
    // null.
    const char* text = archive_error_string(a);
    return text ? text : "unknown error";
}

// The name's parts, without empty and "." parts; unsafeName() has already refused "..".
std::vector<std::string> partsOf(const std::string& name) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // With start equal to the size, one last round yields an empty part, which is dropped.
    // "a/./b/" gives {"a", "b"}, and "./" gives no parts at all.
    while (start <= name.size()) {
        auto end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        std::string part = name.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(std::move(part));
        start = end + 1;
    }
    return parts;
}

// Every write is relative to the destination's descriptor, one part at a time, never through a symbolic link:
// nothing depends on the working directory and nothing is left to fix up afterwards, so a package refused half
// way (before any signature is checked) cannot touch anything outside the destination.
class AnchoredWriter {
public:
    explicit AnchoredWriter(FileDescriptor root) : root_(std::move(root)) {}

    // The folder of these parts, made (mode 0755) where missing.
    std::variant<FileDescriptor, std::string> folder(const std::vector<std::string>& parts, std::size_t count) {
        // The walk starts on a duplicate, so `current` can be replaced or handed to the caller
        // while root_ stays open for the next entry. A count of 0 returns the destination itself.
        FileDescriptor current(::dup(root_.get()));
        if (!current) return std::string("cannot open the destination: ") + std::strerror(errno);
        for (std::size_t i = 0; i < count; ++i) {
            const char* part = parts[i].c_str();
            // Making first and looking at EEXIST afterwards needs no separate existence check. The
            // mode given to mkdirat is cut by the umask, so fchmod sets the final 0755; a folder
            // that already existed keeps its mode.
            if (::mkdirat(current.get(), part, 0700) == 0) {
                FileDescriptor made(::openat(current.get(), part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (!made || ::fchmod(made.get(), 0755) != 0) return cannot("make", parts, i + 1);
                current = std::move(made);
                continue;
            }
            // EEXIST says only that the name is taken, perhaps by a file. After a file entry "a",
            // an entry "a/b" gets here, and the O_DIRECTORY open below then fails with "cannot
            // enter".
            if (errno != EEXIST) return cannot("make", parts, i + 1);
            FileDescriptor existing(::openat(current.get(), part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!existing) return cannot("enter", parts, i + 1);
            current = std::move(existing);
        }
        return current;
    }

    // A new regular file (never one that exists) with its final mode.
    std::variant<FileDescriptor, std::string> file(const std::vector<std::string>& parts, mode_t mode) {
        // `parts` must not be empty, or size() - 1 would wrap round; extract() checks this before
        // it calls.
        auto parent = folder(parts, parts.size() - 1);
        if (auto* why = std::get_if<std::string>(&parent)) return *why;
        // O_EXCL makes a second entry with the same name fail instead of overwriting the first.
        // The file starts as 0600 and gets its real mode through fchmod, which the umask does not
        // affect.
        FileDescriptor made(::openat(std::get<FileDescriptor>(parent).get(), parts.back().c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!made || ::fchmod(made.get(), mode) != 0) return cannot("create", parts, parts.size());
        return made;
    }

private:
    // `count` is how many leading parts the message names: {"a", "b", "c"} with 2 gives "a/b", the
    // folder where the walk stopped. errno must still be that of the failed call.
    static std::string cannot(const char* verb, const std::vector<std::string>& parts, std::size_t count) {
        std::string path;
        for (std::size_t i = 0; i < count; ++i) path += (i ? "/" : "") + parts[i];
        return std::string("cannot ") + verb + " \"" + path + "\": " + std::strerror(errno);
    }
    FileDescriptor root_;
};

// Writes at an explicit offset, so gaps between the blocks of a sparse entry stay holes. After a
// failed pwrite, errno is left for the caller's message.
bool writeAll(int fd, const void* data, std::size_t size, la_int64_t offset) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // A short write is continued: if 40000 of 65536 bytes went out, the next round writes
        // 25536 bytes at offset + 40000.
        const ssize_t written = ::pwrite(fd, bytes, size, offset);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
        offset += written;
    }
    return true;
}

}  // namespace

Failure ZipExtractor::extract(const std::string& package, const std::string& destination, const Limits& limits) {
    struct stat packageInfo {};
    if (::stat(package.c_str(), &packageInfo) != 0) return "cannot read the package: " + std::string(std::strerror(errno));
    // mkdir fails on any existing path, even an empty folder, so unpacking always starts in a
    // folder made by this call. A later refusal returns at once and leaves what was already
    // unpacked in place.
    if (::mkdir(destination.c_str(), 0700) != 0) {
        return "cannot create " + destination + ": " + std::strerror(errno);
    }
    FileDescriptor root(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root) return "cannot enter " + destination + ": " + std::strerror(errno);
    ::fchmod(root.get(), 0700);
    AnchoredWriter writer(std::move(root));

    // The deleter frees the reader on each of the many early returns below.
    std::unique_ptr<archive, int (*)(archive*)> reader(archive_read_new(), archive_read_free);
    // Zip is the only format enabled, so libarchive does not try to recognise others.
    archive_read_support_format_zip(reader.get());
    if (archive_read_open_filename(reader.get(), package.c_str(), 1 << 16) != ARCHIVE_OK) {
        return "not a zip archive: " + errorText(reader.get());
    }

    // With the default limits a package of 100,000 bytes has a ratio limit of 10,000,000, yet may
    // unpack to 16,777,216 bytes before the ratio counts. From about 10.7 MB upwards maxTotalBytes
    // is reached first.
    const std::uint64_t ratioLimit = static_cast<std::uint64_t>(packageInfo.st_size) * limits.maxRatio;
    std::size_t entries = 0;
    std::uint64_t total = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        // Anything but ARCHIVE_OK ends the unpacking, libarchive's warnings included.
        if (status != ARCHIVE_OK) return "damaged archive: " + errorText(reader.get());
        // Folders count as entries too. With the default limit the 20000th entry is accepted and
        // the 20001st refused.
        if (++entries > limits.maxEntries) return "more than " + std::to_string(limits.maxEntries) + " entries";
        const char* rawName = archive_entry_pathname(entry);
        const std::string name = rawName ? rawName : "";
        if (auto why = unsafeName(name)) return *why;
        // A hard link has no file type of its own, so the type check below could not single it
        // out.
        if (archive_entry_hardlink(entry)) return "entry \"" + name + "\" is a hard link";
        const auto type = archive_entry_filetype(entry);
        if (type != AE_IFREG && type != AE_IFDIR) {
            return "entry \"" + name + "\" is " + (type == AE_IFLNK ? "a symbolic link" : "not a file or folder");
        }
        const auto parts = partsOf(name);
        // A folder that an earlier entry already created is accepted again, and "./" has no parts
        // and simply resolves to the destination.
        if (type == AE_IFDIR) {
            auto made = writer.folder(parts, parts.size());
            if (auto* why = std::get_if<std::string>(&made)) return *why;
            continue;
        }
        // A regular file named "." passes unsafeName() but leaves no parts, and file() needs at
        // least one.
        if (parts.empty()) return "entry \"" + name + "\" names no file";
        // Only the execute bits of the stored mode matter: 0744 becomes 0755, 0600 becomes 0644,
        // and set-user-id or write bits for others are dropped.
        const bool executable = (archive_entry_perm(entry) & 0111) != 0;
        auto file = writer.file(parts, executable ? 0755 : 0644);
        if (auto* why = std::get_if<std::string>(&file)) return *why;
        // `file` still owns the descriptor, so it has to outlive the block loop and the ftruncate
        // below.
        const int fd = std::get<FileDescriptor>(file).get();
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        for (;;) {
            const int read = archive_read_data_block(reader.get(), &block, &size, &offset);
            if (read == ARCHIVE_EOF) break;
            if (read != ARCHIVE_OK) return "damaged entry \"" + name + "\": " + errorText(reader.get());
            // The total runs across all entries and counts bytes actually unpacked, not sizes
            // claimed in headers. It is checked before the write, so the block that exceeds a
            // limit never reaches the disk.
            total += size;
            if (total > limits.maxTotalBytes) return "unpacks to more than " + std::to_string(limits.maxTotalBytes) + " bytes";
            if (total > limits.ratioFloorBytes && total > ratioLimit) {
                return "unpacks to more than " + std::to_string(limits.maxRatio) + " times its size";
            }
            if (!writeAll(fd, block, size, offset)) {
                return "cannot write \"" + name + "\": " + std::strerror(errno);
            }
        }
        // A sparse tail is still the entry's length.
        if (archive_entry_size_is_set(entry) && ::ftruncate(fd, archive_entry_size(entry)) != 0) {
            return "cannot write \"" + name + "\": " + std::strerror(errno);
        }
    }
    return std::nullopt;
}

}  // namespace pavlune::platform::selfupdate::helper
