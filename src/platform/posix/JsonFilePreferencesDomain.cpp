// Reads, caches and atomically rewrites one domain's JSON file; bad files are set aside, never overwritten.
#include "platform/posix/JsonFilePreferencesDomain.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>

#include <cerrno>
#include <condition_variable>
#include <thread>
#include <cstdio>
#include <system_error>
#include <utility>

#include "platform/BoundedJson.h"
#include "platform/Log.h"
#include "platform/SmallFile.h"
#include "platform/posix/AtomicFile.h"
#include "platform/FileDescriptor.h"

namespace pavlune::platform::posix {

namespace {

namespace fs = std::filesystem;

// Larger files are not preferences a person wrote; reading them would only cost memory.
constexpr std::size_t maxFileSize = 16 * 1024 * 1024;

std::string errorText(int error) { return std::generic_category().message(error); }

JsonFilePreferencesDomain::FileIdentity identityOf(const struct stat& info) {
    JsonFilePreferencesDomain::FileIdentity identity;
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    identity.size = info.st_size;
    identity.modified = info.st_mtim;
    identity.changed = info.st_ctim;
    return identity;
}

JsonFilePreferencesDomain::FileIdentity statIdentity(const fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        JsonFilePreferencesDomain::FileIdentity missing;
        missing.error = errno;
        return missing;
    }
    return identityOf(info);
}

struct Reading {
    enum class Kind { absent, values, unreadable, corrupt };
    Kind kind = Kind::absent;
    PreferenceValue values = PreferenceValue::object();
    JsonFilePreferencesDomain::FileIdentity identity;
    std::string problem;
};

Reading readFile(const fs::path& file) {
    Reading reading;
    SmallFile read = SmallFile::read(file.string(), maxFileSize);
    reading.identity = read.status() ? identityOf(*read.status()) : statIdentity(file);
    if (read.problem() == SmallFile::Problem::missing && read.error() == ENOENT) return reading;
    if (!read.ok()) {
        reading.kind = Reading::Kind::unreadable;
        reading.problem = read.problemText();
        return reading;
    }
    const std::string& text = read.bytes();
    // A hand edit may hold anything: a number no double can hold or nesting deep enough to exhaust the stack
    // is a corrupt file like any other, never an exception.
    auto parsed = BoundedJson::parse(text);
    if (!parsed || !parsed->is_object()) {
        reading.kind = Reading::Kind::corrupt;
        reading.problem = parsed ? "the top level is not an object" : BoundedJson::problem(text);
        return reading;
    }
    reading.kind = Reading::Kind::values;
    reading.values = std::move(*parsed);
    return reading;
}

// An exclusive flock held for the lifetime of the object.
class WriterLock {
public:
    // Nothing, without waiting, while another writer holds it.
    static std::optional<WriterLock> tryAcquire(const fs::path& lockFile) {
        FileDescriptor fd(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd) return std::nullopt;
        while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno != EINTR) return std::nullopt;
        }
        return WriterLock(std::move(fd));
    }
    static std::optional<WriterLock> acquire(const fs::path& lockFile, int& error) {
        FileDescriptor fd(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        // An existing lock file in a folder we may not write still serialises us with the others.
        if (!fd && (errno == EACCES || errno == EROFS))
            fd = FileDescriptor(::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (!fd) {
            error = errno;
            return std::nullopt;
        }
        while (::flock(fd.get(), LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            error = errno;
            return std::nullopt;
        }
        return WriterLock(std::move(fd));
    }

private:
    explicit WriterLock(FileDescriptor fd) : fd_(std::move(fd)) {}
    FileDescriptor fd_;
};

// 0 when the folder exists or was made (0700: preferences are private to the user).
int ensureFolder(const fs::path& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    std::error_code ec;
    if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), ec);
    if (ec) return ec.value();
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    return 0;
}

// A symbolic link (dotfile managers use them) is kept: its target is what gets replaced.
fs::path writeTarget(const fs::path& file) {
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(file, ec))) {
        auto target = fs::weakly_canonical(file, ec);
        if (!ec) return target;
    }
    return file;
}

std::string asideTimestamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

// Renames without ever replacing an earlier set-aside copy; 0 on success.
int renameAside(const fs::path& file, fs::path& aside) {
    const std::string base = file.string() + ".corrupt-" + asideTimestamp();
    for (int attempt = 1; attempt < 100; ++attempt) {
        aside = attempt == 1 ? fs::path(base) : fs::path(base + "-" + std::to_string(attempt));
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return 0;
        if (errno == EEXIST) continue;
        if (errno != EINVAL && errno != ENOSYS) return errno;
        // File systems without RENAME_NOREPLACE: check, then rename.
        struct stat info {};
        if (::lstat(aside.c_str(), &info) == 0) continue;
        return ::rename(file.c_str(), aside.c_str()) == 0 ? 0 : errno;
    }
    return EEXIST;
}

void applyPending(PreferenceValue& values, const std::map<std::string, std::optional<PreferenceValue>>& pending) {
    for (const auto& [key, value] : pending) {
        if (value)
            values[key] = *value;
        else
            values.erase(key);
    }
}

std::string serialise(const PreferenceValue& values) {
    // Invalid UTF-8 in a stored string must not make the whole write fail.
    return values.dump(4, ' ', false, PreferenceValue::error_handler_t::replace) + "\n";
}

}  // namespace

bool JsonFilePreferencesDomain::FileIdentity::operator==(const FileIdentity& other) const {
    return error == other.error && device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
}

// The writer thread: wakes when an edit came, writes everything pending, sleeps again.
struct JsonFilePreferencesDomain::Writer {
    std::mutex mutex;
    std::condition_variable wake;
    bool due = false;
    bool stopping = false;
    std::thread thread;

    void run(JsonFilePreferencesDomain& domain) {
        for (;;) {
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return due || stopping; });
                if (!due) return;
                due = false;
            }
            // A failure ends this write, never the thread (and with it the process); the edits stay pending.
            try {
                domain.persist();
            } catch (const std::exception& error) {
                platform::log(std::string("[Pavlune] Could not save preferences: ") + error.what());
            }
        }
    }
    void notify() {
        {
            std::lock_guard lock(mutex);
            due = true;
        }
        wake.notify_one();
    }
    void stop() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_one();
        if (thread.joinable()) thread.join();
    }
};

JsonFilePreferencesDomain::JsonFilePreferencesDomain(std::filesystem::path file, std::filesystem::path lockFile,
                                                     Writes writes)
    : file_(std::move(file)), lockFile_(std::move(lockFile)), fileValues_(PreferenceValue::object()) {
    // A writer killed mid-save leaves its temporary file; under the writers' lock any that is there is such a one.
    // A lock held elsewhere is a writer at work: the next start sweeps instead, nobody waits for it now.
    std::error_code missing;
    if (fs::is_directory(file_.parent_path(), missing)) {
        if (auto lock = WriterLock::tryAcquire(lockFile_)) {
            const int removed = AtomicFile::removeStaleTemporaries(writeTarget(file_));
            if (removed > 0) {
                platform::log("[Pavlune] Removed " + std::to_string(removed) +
                              " temporary files left by interrupted saves of " + file_.string());
            }
        }
    }
    if (writes == Writes::background) {
        writer_ = std::make_unique<Writer>();
        writer_->thread = std::thread([this] {
            pthread_setname_np(pthread_self(), "pavlune-prefs");
            writer_->run(*this);
        });
    }
}

JsonFilePreferencesDomain::~JsonFilePreferencesDomain() {
    if (!writer_) return;
    // What the user changed last is stored before the domain goes: the thread finishes its write, then this.
    writer_->stop();
    persist();
}

void JsonFilePreferencesDomain::synchronize() {
    if (writer_) persist();
}

void JsonFilePreferencesDomain::edited() {
    if (writer_) writer_->notify();
    else persist();
}

std::optional<PreferenceValue> JsonFilePreferencesDomain::object(const std::string& key) const {
    std::lock_guard guard(mutex_);
    refresh(false);
    if (auto it = pending_.find(key); it != pending_.end()) {
        if (it->second) return it->second;
    } else if (auto found = fileValues_.find(key); found != fileValues_.end()) {
        return *found;
    }
    if (auto it = registered_.find(key); it != registered_.end()) return it->second;
    return std::nullopt;
}

bool JsonFilePreferencesDomain::hasValue(const std::string& key) const {
    std::lock_guard guard(mutex_);
    refresh(false);
    if (auto it = pending_.find(key); it != pending_.end()) return it->second.has_value();
    return fileValues_.contains(key);
}

void JsonFilePreferencesDomain::set(const std::string& key, const PreferenceValue& value) {
    {
        std::lock_guard guard(mutex_);
        pending_[key] = value;
    }
    edited();
}

void JsonFilePreferencesDomain::remove(const std::string& key) {
    {
        std::lock_guard guard(mutex_);
        pending_[key] = std::nullopt;
    }
    edited();
}

void JsonFilePreferencesDomain::registerDefaults(const std::map<std::string, PreferenceValue>& defaults) {
    std::lock_guard guard(mutex_);
    for (const auto& [key, value] : defaults) registered_[key] = value;
}

void JsonFilePreferencesDomain::refresh(bool holdsWriterLock) const {
    std::optional<WriterLock> lock;  // taken only to set an unparsable file aside
    int lockError = 0;
    // Bounded: the file only changes between attempts when someone else rewrites it right then.
    for (int attempt = 0; attempt < 4; ++attempt) {
        auto current = statIdentity(file_);
        if (seen_ && *seen_ == current) return;
        Reading reading = readFile(file_);
        switch (reading.kind) {
        case Reading::Kind::absent:
        case Reading::Kind::values:
            fileValues_ = std::move(reading.values);
            health_ = FileHealth::usable;
            seen_ = reading.identity;
            return;
        case Reading::Kind::unreadable:
            fileValues_ = PreferenceValue::object();
            health_ = FileHealth::unreadable;
            seen_ = reading.identity;
            logFailureOnce("unreadable: " + reading.problem,
                           "[Pavlune] Cannot read preferences file " + file_.string() + " (" + reading.problem +
                               "); running on defaults and leaving the file untouched");
            return;
        case Reading::Kind::corrupt:
            if (!holdsWriterLock && !lock) {
                lock = WriterLock::acquire(lockFile_, lockError);
                // Look again under the lock: a writer may have replaced the file meanwhile.
                if (lock) continue;
            }
            if (auto now = statIdentity(file_); !(now == reading.identity)) continue;
            setAside(reading.identity, (holdsWriterLock || lock.has_value()) ? 0 : lockError);
            return;
        }
    }
}

void JsonFilePreferencesDomain::setAside(const FileIdentity& seenCorrupt, int lockError) const {
    fileValues_ = PreferenceValue::object();
    int error = lockError;
    if (lockError == 0) {
        fs::path aside;
        error = renameAside(file_, aside);
        if (error == 0) {
            health_ = FileHealth::usable;
            seen_ = statIdentity(file_);
            platform::log("[Pavlune] Preferences file " + file_.string() +
                          " could not be parsed as a JSON object; kept it as " + aside.string() +
                          " and started with empty preferences");
            return;
        }
    }
    health_ = FileHealth::corruptKeptInPlace;
    seen_ = seenCorrupt;
    platform::log("[Pavlune] Preferences file " + file_.string() +
                  " could not be parsed as a JSON object and could not be moved aside (" + errorText(error) +
                  "); left it in place untouched and started with empty preferences");
}

void JsonFilePreferencesDomain::persist() {
    std::lock_guard writing(writeMutex_);
    {
        std::lock_guard guard(mutex_);
        if (pending_.empty()) return;
    }
    const std::string notSaved = "[Pavlune] Could not save preferences to " + file_.string() + " (";
    const std::string forThisRun = "); the change holds for this run only";

    if (int error = ensureFolder(file_.parent_path())) {
        std::lock_guard guard(mutex_);
        logFailureOnce("folder " + std::to_string(error),
                       notSaved + "create the folder: " + errorText(error) + forThisRun);
        return;
    }
    int lockError = 0;
    auto lock = WriterLock::acquire(lockFile_, lockError);
    if (!lock) {
        std::lock_guard guard(mutex_);
        logFailureOnce("lock " + std::to_string(lockError),
                       notSaved + "lock " + lockFile_.string() + ": " + errorText(lockError) + forThisRun);
        return;
    }
    std::map<std::string, std::optional<PreferenceValue>> written;
    PreferenceValue next;
    std::string bytes;
    // Drops the edits this write stored; one changed again meanwhile stays pending for the next write.
    auto forget = [this](const std::map<std::string, std::optional<PreferenceValue>>& stored) {
        for (const auto& [key, value] : stored) {
            if (auto it = pending_.find(key); it != pending_.end() && it->second == value) pending_.erase(it);
        }
    };
    {
        std::lock_guard guard(mutex_);
        // Read-modify-write under the lock, so another process's keys written since our last read survive.
        refresh(true);
        if (health_ != FileHealth::usable) {
            logFailureOnce("protected", notSaved + "the existing file is left untouched" + forThisRun);
            return;
        }
        written = pending_;
        next = fileValues_;
        applyPending(next, written);
        bytes = serialise(next);
        if (bytes == serialise(fileValues_)) {
            forget(written);
            return;
        }
    }
    // The slow part, two flushes to disk, holds no state lock: readers answer from memory meanwhile.
    const auto failure = AtomicFile::write(writeTarget(file_), bytes);
    std::lock_guard guard(mutex_);
    if (failure) {
        logFailureOnce(failure->step + " " + std::to_string(failure->error),
                       notSaved + failure->step + ": " + errorText(failure->error) + forThisRun);
        return;
    }
    fileValues_ = std::move(next);
    forget(written);
    seen_ = statIdentity(file_);
}

void JsonFilePreferencesDomain::logFailureOnce(const std::string& kind, const std::string& line) const {
    if (loggedFailures_.insert(kind).second) platform::log(line);
}

}  // namespace pavlune::platform::posix
