// Walks a bundle without following links and hashes its files with OpenSSL's SHA-256.
#include "platform/selfupdate/helper/BundleManifest.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

namespace pavlune::platform::selfupdate::helper {

namespace {

// Turns a folder tree into sorted text that can be compared byte for byte with a signed copy.
// describe calls walk, which recurses through the folders, checks the kind, mode and name of what
// it meets, has sha256 hash the regular files and collects an Entry for each item. describe then
// sorts by path and joins the lines. The first refusal ends the run with its text, so no partial
// description is returned. firstDifference only words a mismatch between two such texts.
struct Entry {
    std::string path;
    std::string line;
};

// Gives four octal digits: 0644 becomes "0644", a set-user-id 04755 becomes "4755". With the mask,
// text and terminator take 5 of the 8 bytes.
std::string modeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Appends the entries below `relative` (empty: the root) to `entries`; an error text when something is refused.
std::optional<std::string> walk(const std::string& root, const std::string& relative, std::vector<Entry>& entries) {
    const std::string folder = relative.empty() ? root : root + "/" + relative;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return "cannot read " + folder + ": " + std::strerror(errno);
    // The stream stays open for the whole call because fstatat below works relative to its
    // descriptor; each level of nesting holds one more.
    std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        names.push_back(name);
    }
    for (const auto& name : names) {
        const std::string path = relative.empty() ? name : relative + "/" + name;
        // Skipped at the root only, since a manifest cannot hold its own hash; a deeper folder of
        // this name is described like the rest.
        if (relative.empty() && name == BundleManifest::signatureFolder) continue;
        // Entries are separated by line breaks, so a file named "a\nd 0755 - b" would otherwise
        // read as two of them.
        if (name.find_first_of("\n\r") != std::string::npos) return "a name holds a line break: " + path;
        struct stat info {};
        if (::fstatat(::dirfd(dir), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            return "cannot read " + path + ": " + std::strerror(errno);
        }
        // The mask keeps the set-id and sticky bits, so 04755 is refused below instead of passing
        // as 0755.
        const mode_t mode = info.st_mode & 07777;
        if (S_ISDIR(info.st_mode)) {
            if (mode != 0755) return path + " has mode " + modeText(mode) + ", not 0755";
            // The folder gets its own line, so an empty one counts too; "-" fills the hash column.
            entries.push_back({path, "d 0755 - " + path + "\n"});
            if (auto error = walk(root, path, entries)) return error;
        } else if (S_ISREG(info.st_mode)) {
            if (mode != 0755 && mode != 0644) return path + " has mode " + modeText(mode);
            auto hash = BundleManifest::sha256(root + "/" + path);
            if (!hash) return hash.error;
            entries.push_back({path, "f " + modeText(mode) + " " + *hash.value + " " + path + "\n"});
        } else if (S_ISLNK(info.st_mode)) {
            return path + " is a symbolic link";
        } else {
            return path + " is not a regular file or folder";
        }
    }
    return std::nullopt;
}

}  // namespace

Outcome<std::string> BundleManifest::sha256(const std::string& file) {
    using Result = Outcome<std::string>;
    // O_NOFOLLOW repeats walk's link check at the moment of opening: a link put there since then
    // makes this fail.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return Result::failure("cannot read " + file + ": " + std::strerror(errno));
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
    // One 1 MiB buffer per thread, reused from file to file, so memory use does not grow with the
    // file.
    static thread_local std::vector<unsigned char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // close may overwrite errno, so the reason is saved first.
            const int error = errno;
            ::close(fd);
            return Result::failure("cannot read " + file + ": " + std::strerror(error));
        }
        if (got == 0) break;
        EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(got));
    }
    ::close(fd);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    static const char hex[] = "0123456789abcdef";
    std::string text;
    // 32 digest bytes give 64 characters, high half first: 0xa7 becomes "a7".
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return Result::success(text);
}

Outcome<std::string> BundleManifest::describe(const std::string& bundle) {
    std::vector<Entry> entries;
    if (auto error = walk(bundle, "", entries)) return Outcome<std::string>::failure(*error);
    // readdir promises no order, so sorting is what makes equal trees give equal text. Paths
    // compare as bytes: "a", "a.txt", "a/b", because "." (0x2e) comes before "/" (0x2f).
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
    std::string text;
    for (const auto& entry : entries) text += entry.line;
    return Outcome<std::string>::success(text);
}

// Compares by position, not by path: an extra file in the middle shows up as one line signed but
// another found. "not in the manifest" appears only once `expected` has run out.
std::string BundleManifest::firstDifference(const std::string& expected, const std::string& actual) {
    std::istringstream a(expected), b(actual);
    std::string left, right;
    for (;;) {
        const bool moreLeft = static_cast<bool>(std::getline(a, left));
        const bool moreRight = static_cast<bool>(std::getline(b, right));
        if (!moreLeft && !moreRight) return {};
        if (!moreLeft) return "not in the manifest: " + right;
        if (!moreRight) return "missing from the package: " + left;
        if (left != right) return "signed \"" + left + "\" but found \"" + right + "\"";
    }
}

}  // namespace pavlune::platform::selfupdate::helper
