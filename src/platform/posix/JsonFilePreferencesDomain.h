// A preferences domain kept as one JSON object in a file that several processes may share.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/PreferencesDomain.h"

namespace pavlune::platform::posix {

class JsonFilePreferencesDomain : public PreferencesDomain {
public:
    // `immediate`: set() returns once the file holds the change. `background`: set() only records the change
    // (readers see it at once) and a writer thread of the domain stores the latest values, oldest change
    // first, coalescing the changes that come while it writes; synchronize() and the destructor wait for it.
    // Readers never wait for a write in progress: the flushes to disk run outside the state lock.
    enum class Writes { immediate, background };

    // `file` holds the values; an exclusive flock on `lockFile` serialises writers across processes.
    JsonFilePreferencesDomain(std::filesystem::path file, std::filesystem::path lockFile,
                              Writes writes = Writes::immediate);
    // Stores what is still pending.
    ~JsonFilePreferencesDomain() override;
    JsonFilePreferencesDomain(const JsonFilePreferencesDomain&) = delete;
    JsonFilePreferencesDomain& operator=(const JsonFilePreferencesDomain&) = delete;

    std::optional<PreferenceValue> object(const std::string& key) const override;
    bool hasValue(const std::string& key) const override;
    void set(const std::string& key, const PreferenceValue& value) override;
    void remove(const std::string& key) override;
    void registerDefaults(const std::map<std::string, PreferenceValue>& defaults) override;
    void synchronize() override;

    const std::filesystem::path& file() const { return file_; }

    // What stat says about the file; a change of any field means the file must be read again.
    struct FileIdentity {
        int error = 0;  // errno of stat, 0 when the file exists
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        timespec changed{};
        bool operator==(const FileIdentity& other) const;
    };

private:
    // Whether the file on disk may be replaced by our writes.
    enum class FileHealth { usable, unreadable, corruptKeptInPlace };

    // Re-reads the file when its identity changed. Caller holds mutex_.
    void refresh(bool holdsWriterLock) const;
    // Moves an unparsable file aside; the caller holds mutex_ and, when lockError is 0, the writer lock.
    void setAside(const FileIdentity& seenCorrupt, int lockError) const;
    struct Writer;

    // Writes the pending edits through a read-modify-write under the writer lock; takes the locks itself.
    void persist();
    // After an edit: writes now, or wakes the writer thread.
    void edited();
    void logFailureOnce(const std::string& kind, const std::string& line) const;

    std::filesystem::path file_;
    std::filesystem::path lockFile_;

    std::mutex writeMutex_;  // one write at a time, taken before mutex_
    mutable std::mutex mutex_;  // the state below; never held while the file is flushed
    mutable std::optional<FileIdentity> seen_;      // identity of the file fileValues_ came from
    mutable PreferenceValue fileValues_;            // always a JSON object
    mutable FileHealth health_ = FileHealth::usable;
    mutable std::set<std::string> loggedFailures_;  // failure kinds already logged
    // Edits not yet on disk (a failed write keeps them for this run); nothing = removed.
    std::map<std::string, std::optional<PreferenceValue>> pending_;
    std::map<std::string, PreferenceValue> registered_;
    std::unique_ptr<Writer> writer_;  // background writes only; last, so it stops before the state goes
};

}  // namespace pavlune::platform::posix
