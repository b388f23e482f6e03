// Each step of a self-update on the real file system; nothing is moved before verify() has passed.
#include "platform/selfupdate/LinuxBundleInstaller.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>


#include "platform/selfupdate/BundleSwap.h"
#include "platform/posix/CommandRunner.h"

extern char** environ;

namespace pavlune::platform::selfupdate {

namespace {

namespace fs = std::filesystem;

constexpr auto extractTimeout = std::chrono::minutes(5);
constexpr auto verifyTimeout = std::chrono::minutes(2);
constexpr const char* workingFolderPrefix = ".pavlune-update-";
// A working folder this long untouched belongs to no update still running: one instance runs at a time.
constexpr auto leftoverAge = std::chrono::hours(1);

// The helper's own reason, or why it gave none.
Failure helperFailure(const posix::CommandRunner::Result& result, const std::string& helperPath) {
    if (result.exitStatus > 0 && !result.output.empty()) return result.output;
    if (result.exitStatus < 0) return "the update helper " + helperPath + " could not run to its end";
    return "the update helper ended with status " + std::to_string(result.exitStatus) + " and no reason";
}

}  // namespace

Outcome<std::string> LinuxBundleInstaller::makeWorkingFolder(const std::string& bundlePath) {
    const std::string parent = fs::path(bundlePath).parent_path().string();
    std::string pattern = parent + "/" + workingFolderPrefix + "XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        return Outcome<std::string>::failure("Cannot create a folder in " + parent + ": " + std::strerror(errno));
    }
    return Outcome<std::string>::success(pattern);
}

Failure LinuxBundleInstaller::extract(const std::string& package, const std::string& destination) {
    const auto result = posix::CommandRunner::run({helperPath_, "extract", package, destination}, extractTimeout);
    if (result.exitStatus == 0) return std::nullopt;
    return helperFailure(result, helperPath_);
}

std::optional<std::string> LinuxBundleInstaller::findAppBundle(const std::string& folder) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->is_directory(error) && !it->is_symlink(error) && it->path().extension() == ".app") {
            return it->path().string();
        }
    }
    return std::nullopt;
}

Outcome<std::string> LinuxBundleInstaller::verify(const std::string& bundle) {
    // The key is the public half, so passing it on the command line gives nothing away.
    const auto result = posix::CommandRunner::run({helperPath_, "verify", bundle, publicKey_}, verifyTimeout);
    if (result.exitStatus == 0 && !result.output.empty()) return Outcome<std::string>::success(result.output);
    return Outcome<std::string>::failure(*helperFailure(result, helperPath_));
}

Failure LinuxBundleInstaller::replace(const std::string& current, const std::string& replacement) {
    return BundleSwap::replace(current, replacement);
}

Failure LinuxBundleInstaller::relaunch(const std::string& bundle) {
    const std::string program = bundle + "/bin/pavlune";
    std::vector<std::string> arguments{program, relaunchArgument};
    std::vector<char*> argv;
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
    const int error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) return program + ": " + std::strerror(error);
    return std::nullopt;
}

void LinuxBundleInstaller::removeAll(const std::string& folder) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

int LinuxBundleInstaller::removeLeftovers(const std::string& bundlePath) {
    const fs::path parent = fs::path(bundlePath).parent_path();
    const std::string prefix = workingFolderPrefix;
    const auto now = std::chrono::system_clock::now();
    int removed = 0;
    std::error_code error;
    for (fs::directory_iterator it(parent, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
        struct stat info {};
        // lstat: a link of that name is not a folder of ours, whatever it points at.
        if (::lstat(it->path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) continue;
        const auto modified = std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec);
        if (now - modified < leftoverAge) continue;
        std::error_code ignored;
        if (fs::remove_all(it->path(), ignored) > 0 && !ignored) ++removed;
    }
    return removed;
}

}  // namespace pavlune::platform::selfupdate
