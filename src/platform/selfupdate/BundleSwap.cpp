// renameat2(RENAME_EXCHANGE), or two renames guarded by a forked watcher that puts the backup back.
#include "platform/selfupdate/BundleSwap.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace pavlune::platform::selfupdate {

namespace {

namespace fs = std::filesystem;

std::string describe(int error) { return std::strerror(error); }

int exchange(const std::string& a, const std::string& b) {
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

bool exchangeUnsupported(int error) { return error == EINVAL || error == ENOSYS || error == ENOTSUP; }

// A child that only waits on a pipe: when this process ends without saying "done", it moves the backup back
// to the installed path if that is empty. It calls nothing but read, access, rename and _exit after fork.
class RestoreWatcher {
public:
    RestoreWatcher(const std::string& current, const std::string& backup) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(ends[1]);
            char said = 0;
            ssize_t got;
            do {
                got = ::read(ends[0], &said, 1);
            } while (got < 0 && errno == EINTR);
            if (!(got == 1 && said == 'd') && ::access(current.c_str(), F_OK) != 0) {
                ::rename(backup.c_str(), current.c_str());
            }
            ::_exit(0);
        }
        ::close(ends[0]);
        if (pid < 0) {
            ::close(ends[1]);
            return;
        }
        pid_ = pid;
        write_ = ends[1];
    }
    ~RestoreWatcher() {
        if (write_ >= 0) {
            const char done = 'd';
            [[maybe_unused]] auto written = ::write(write_, &done, 1);
            ::close(write_);
        }
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
    int write_ = -1;
};

Failure twoRenames(const std::string& current, const std::string& replacement, const BundleSwap::Hooks& hooks) {
    const std::string backup = current + ".bak";
    std::error_code error;
    if (fs::symlink_status(backup, error).type() != fs::file_type::not_found) {
        fs::remove_all(backup, error);
        if (error) return "cannot remove the old backup " + backup + ": " + error.message();
    }
    RestoreWatcher watcher(current, backup);
    if (!watcher.started()) return std::string("cannot start the restore watcher");
    if (::rename(current.c_str(), backup.c_str()) != 0) return describe(errno);
    if (hooks.betweenRenames) hooks.betweenRenames();
    int second = hooks.secondRename ? hooks.secondRename() : 0;
    if (second == 0 && ::rename(replacement.c_str(), current.c_str()) != 0) second = errno;
    if (second != 0) {
        if (::access(current.c_str(), F_OK) != 0) ::rename(backup.c_str(), current.c_str());
        return describe(second);
    }
    fs::remove_all(backup, error);
    return std::nullopt;
}

}  // namespace

Failure BundleSwap::replace(const std::string& current, const std::string& replacement, const Hooks& hooks) {
    const int exchanged = hooks.exchange ? hooks.exchange(current, replacement) : exchange(current, replacement);
    if (exchanged == 0) {
        std::error_code ignored;
        fs::remove_all(replacement, ignored);
        // A backup an earlier fallback swap could not remove is no use once this one has succeeded.
        fs::remove_all(current + ".bak", ignored);
        return std::nullopt;
    }
    if (!exchangeUnsupported(exchanged)) return describe(exchanged);
    return twoRenames(current, replacement, hooks);
}

}  // namespace pavlune::platform::selfupdate
