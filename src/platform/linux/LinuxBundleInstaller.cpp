// Each step of a self-update on the real file system; nothing is moved before verify() has passed.
#include "platform/linux/LinuxBundleInstaller.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/linux/BundleManifest.h"
#include "platform/linux/BundleSwap.h"
#include "platform/linux/MinisignVerifier.h"
#include "platform/linux/ZipExtractor.h"

// Carries out the file-system steps of a self-update, from a working folder beside the installed
// bundle, through unpacking, finding and checking the new .app directory, to swapping it in and
// starting it. The steps pass nothing to each other: apart from publicKey_, which verify() reads,
// each works only on the paths it is given. The caller therefore keeps the order, and has to see
// verify() succeed before it calls replace(), which does not call it. A step that returns a
// Failure reports success as an empty one.
extern char** environ;

namespace pavlune::platform::linux_ {

namespace {

namespace fs = std::filesystem;

// Reads a small regular file whole; nothing when it is missing, not regular, or larger than `limit`.
std::optional<std::string> readSmallFile(const std::string& path, std::size_t limit) {
    // lstat() does not follow links, so a symlink is refused even when it leads to a regular file.
    // The size is checked before any memory is set aside; a file of exactly `limit` bytes still
    // passes.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::size_t>(info.st_size) > limit) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    // read() fails when fewer than st_size bytes arrive, so a file that shrank gives nothing
    // instead of text padded with zero bytes.
    if (!in.read(text.data(), info.st_size)) return std::nullopt;
    return text;
}

}  // namespace

Outcome<std::string> LinuxBundleInstaller::makeWorkingFolder(const std::string& bundlePath) {
    const std::string parent = fs::path(bundlePath).parent_path().string();
    // mkdtemp() replaces the six X characters in place, so after the call this string is the
    // folder's real path. For /opt/Pavlune.app the folder lands in /opt. A bundlePath ending in a
    // slash would make parent_path() the bundle itself.
    std::string pattern = parent + "/.pavlune-update-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        return Outcome<std::string>::failure("Cannot create a folder in " + parent + ": " + std::strerror(errno));
    }
    return Outcome<std::string>::success(pattern);
}

Failure LinuxBundleInstaller::extract(const std::string& package, const std::string& destination) {
    return ZipExtractor::extract(package, destination);
}

std::optional<std::string> LinuxBundleInstaller::findAppBundle(const std::string& folder) {
    std::error_code error;
    // A directory is visited before its contents, so an outer .app is found before one nested in
    // it. Links are neither entered nor accepted, and a directory that cannot be read ends the
    // search with no result.
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->is_directory(error) && !it->is_symlink(error) && it->path().extension() == ".app") {
            return it->path().string();
        }
    }
    return std::nullopt;
}

// Checks in a fixed order: the signature over the manifest's bytes, then the bundle's tree against
// that manifest, then the version in Info.json against the signed comment. The version is returned
// only when all three agree.
Outcome<std::string> LinuxBundleInstaller::verify(const std::string& bundle) {
    using Result = Outcome<std::string>;
    auto verifier = MinisignVerifier::fromPublicKey(publicKey_);
    if (!verifier) return Result::failure("this build trusts no release key");
    const std::string signatureFolder = bundle + "/" + BundleManifest::signatureFolder;
    // The signature folder holds the manifest and its signature, nothing else.
    std::error_code error;
    std::vector<std::string> names;
    for (fs::directory_iterator it(signatureFolder, error), end; !error && it != end; it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    // Directory order is unspecified, so the names are sorted before they are compared with the
    // fixed list.
    std::sort(names.begin(), names.end());
    if (error || names != std::vector<std::string>{"manifest", "manifest.minisig"}) {
        return Result::failure("the package has no signed manifest, or more in its Signature folder");
    }
    // The limits are 16 MiB for the manifest and 64 KiB for its signature.
    auto manifest = readSmallFile(signatureFolder + "/manifest", 16 << 20);
    auto signature = readSmallFile(signatureFolder + "/manifest.minisig", 64 << 10);
    if (!manifest || !signature) return Result::failure("the manifest or its signature cannot be read");
    auto comment = verifier->verify(*manifest, *signature);
    if (!comment) return Result::failure(comment.error);

    auto tree = BundleManifest::describe(bundle);
    if (!tree) return Result::failure(tree.error);
    // The texts are compared whole, so describe() must produce the manifest byte for byte; even a
    // different line order is a mismatch.
    if (*tree.value != *manifest) {
        return Result::failure("the package differs from its manifest: " +
                               BundleManifest::firstDifference(*manifest, *tree.value));
    }
    auto infoText = readSmallFile(bundle + "/Info.json", 1 << 20);
    // With exceptions turned off, broken JSON becomes a discarded value, which is_object() below
    // turns away.
    auto info = nlohmann::json::parse(infoText.value_or(""), nullptr, false);
    if (!info.is_object() || !info.contains("CFBundleShortVersionString") ||
        !info["CFBundleShortVersionString"].is_string()) {
        return Result::failure("the package's Info.json names no version");
    }
    const std::string version = info["CFBundleShortVersionString"].get<std::string>();
    // The signed comment names the version too, so a signature cannot be carried over to another release.
    if (*comment.value != "Pavlune " + version) {
        return Result::failure("the signature is for \"" + *comment.value + "\", not Pavlune " + version);
    }
    return Result::success(version);
}

Failure LinuxBundleInstaller::replace(const std::string& current, const std::string& replacement) {
    return BundleSwap::replace(current, replacement);
}

Failure LinuxBundleInstaller::relaunch(const std::string& bundle) {
    const std::string program = bundle + "/bin/pavlune";
    std::vector<std::string> arguments{program, relaunchArgument};
    std::vector<char*> argv;
    // These pointers lead into `arguments`, which must neither change nor go away before
    // posix_spawn() returns.
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own session: the new instance outlives this one and belongs to no terminal job of ours.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    // posix_spawn() returns the error number itself, so the message below is made from `error` and
    // not from errno.
    const int error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) return program + ": " + std::strerror(error);
    return std::nullopt;
}

void LinuxBundleInstaller::removeAll(const std::string& folder) {
    std::error_code ignored;
    // Cleanup is best effort: a folder that is already gone is no error, and a link inside it is
    // removed without touching its target.
    fs::remove_all(folder, ignored);
}

}  // namespace pavlune::platform::linux_
