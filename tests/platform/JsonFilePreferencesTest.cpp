// The JSON file preferences backend against real files: types, layers, bad files, failed writes, other writers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "BuildConfig.h"
#include "platform/Services.h"
#include "platform/posix/JsonFilePreferencesStore.h"
#include "platform/sim/SimLog.h"
#include "platform/sim/SimMainBundle.h"
#include "settings/Settings.h"

namespace pavlune::platform {
namespace {

using posix::JsonFilePreferencesDomain;
using posix::JsonFilePreferencesStore;

namespace fs = std::filesystem;

// Tests the JSON preferences store on real files, each case in its own temporary configuration
// folder. A store opened by openStore() has written the file by the time set() returns; the
// background variant queues its writes until synchronize() or the end of the store. Helpers read
// the file directly, so a test can compare what a domain answers with what is on disk. The shared
// log counts warnings, which makes silence as testable as a message. Several tests fork, hold the
// writer lock or limit file sizes to stand in for other processes and failing disks.
const std::string standardName = "io.pavlune.Test";

// Binary mode keeps every byte, which matters where a damaged file is compared with its original.
std::string contentsOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& file, const std::string& contents) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

PreferenceValue parsedFile(const fs::path& file) {
    // The last argument turns exceptions off: unparsable text gives a value that is not an object,
    // so the expectation fails instead of the test aborting.
    return PreferenceValue::parse(contentsOf(file), nullptr, false);
}

// Names in a folder other than the given one, sorted.
std::vector<std::string> otherEntries(const fs::path& folder, const std::string& except = "") {
    // Lists what else lies in the folder, which is how the tests spot temporary files and copies
    // moved aside. The lock file is usually the name excepted.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        auto name = entry.path().filename().string();
        if (name != except) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A fresh configuration folder per case, standing in for $XDG_CONFIG_HOME/pavlune.
class JsonFilePreferences : public ::testing::Test {
protected:
    JsonFilePreferences() {
        char pattern[] = "/tmp/pavlune-prefs-XXXXXX";
        root = ::mkdtemp(pattern);
        // Only named here, not created, so that a test can see who creates it and when.
        folder = root / "pavlune";
        Services services;
        services.log = log;
        installServices(services);
    }
    ~JsonFilePreferences() override {
        // Services are global, so the log installed above is taken out again before the next test.
        installServices({});
        std::error_code ec;
        // One test makes the folder read-only, and its contents could not be deleted then. The
        // error code overloads keep a missing folder from throwing inside a destructor.
        fs::permissions(folder, fs::perms::owner_all, ec);
        fs::remove_all(root, ec);
    }

    std::unique_ptr<JsonFilePreferencesStore> openStore() {
        return std::make_unique<JsonFilePreferencesStore>(folder, standardName);
    }
    fs::path standardFile() const { return folder / (standardName + ".json"); }
    void writeStandardFile(const std::string& contents) {
        fs::create_directories(folder);
        writeFile(standardFile(), contents);
    }

    fs::path root;
    fs::path folder;
    std::shared_ptr<sim::SimLog> log = std::make_shared<sim::SimLog>();
};

TEST_F(JsonFilePreferences, ValuesKeepTheirStoredTypeAcrossAReopen) {
    {
        auto store = openStore();
        auto domain = store->standard();
        domain->set("maxColumns", std::int64_t{8});
        domain->set("iconSize", 64.0);
        domain->set("backgroundOpacity", 0.85);
        domain->set("showNumberShortcuts", false);
        domain->set("language", "en");
        domain->set("hiddenApps", std::vector<std::string>{"unknown:Foo", "org.gnome.Nautilus:ファイル"});
        // The shift binds tighter than the or, giving 9007199254740993. A double cannot hold that
        // number and would return ...992, so this shows that integers do not pass through one.
        domain->set("big", std::int64_t{1} << 53 | 1);
        domain->set("gone", 1);
        domain->remove("gone");
    }
    // The store is a temporary that ends with this statement, so the domain has to go on working
    // without it.
    auto domain = openStore()->standard();
    auto maxColumns = domain->object("maxColumns");
    ASSERT_TRUE(maxColumns);
    EXPECT_TRUE(maxColumns->is_number_integer());
    EXPECT_EQ(domain->integerValue("maxColumns"), 8);
    auto iconSize = domain->object("iconSize");
    ASSERT_TRUE(iconSize);
    EXPECT_TRUE(iconSize->is_number_float()) << "64.0 must not come back as the integer 64";
    EXPECT_EQ(domain->doubleValue("backgroundOpacity"), 0.85);
    // hasValue() shows that the false below was stored and is not merely the answer for a missing
    // key.
    EXPECT_TRUE(domain->hasValue("showNumberShortcuts"));
    EXPECT_FALSE(domain->boolValue("showNumberShortcuts"));
    EXPECT_EQ(domain->stringValue("language"), "en");
    EXPECT_EQ(domain->stringArrayValue("hiddenApps"),
              (std::vector<std::string>{"unknown:Foo", "org.gnome.Nautilus:ファイル"}));
    EXPECT_EQ(domain->integerValue("big"), (std::int64_t{1} << 53) + 1);
    EXPECT_FALSE(domain->hasValue("gone"));
    EXPECT_TRUE(parsedFile(standardFile()).is_object());
    EXPECT_EQ(log->lines().size(), 0u);
}

TEST_F(JsonFilePreferences, RegisteredDefaultsLieBelowTheFileAndAreNeverWritten) {
    {
        auto domain = openStore()->standard();
        domain->registerDefaults({{"iconSize", 64.0}, {"language", "ja"}});
        EXPECT_EQ(domain->doubleValue("iconSize"), 64.0);
        // hasValue() speaks of stored values only; a registered default answers reads without
        // counting as present.
        EXPECT_FALSE(domain->hasValue("iconSize"));
        domain->set("language", "en");
        EXPECT_EQ(domain->stringValue("language"), "en");
        domain->registerDefaults({{"language", "ja"}});
        EXPECT_EQ(domain->stringValue("language"), "en") << "a stored value wins over a registered one";
        domain->remove("language");
        // Removing the stored value uncovers the registered one beneath it.
        EXPECT_EQ(domain->stringValue("language"), "ja");
        domain->set("maxColumns", 6);
    }
    EXPECT_EQ(parsedFile(standardFile()), PreferenceValue({{"maxColumns", 6}}));
    auto reopened = openStore()->standard();
    // Defaults live in the domain that registered them, so a new store over the same file knows
    // nothing of iconSize.
    EXPECT_FALSE(reopened->object("iconSize"));
}

TEST_F(JsonFilePreferences, ValuesOfTheWrongTypeInAValidFileStay) {
    writeStandardFile(R"({"maxColumns": "many", "hiddenApps": ["a", 3], "iconSize": 80})");
    auto domain = openStore()->standard();
    // A string where a number is wanted reads as 0, and below, a single element of the wrong type
    // makes the whole array unavailable.
    EXPECT_EQ(domain->integerValue("maxColumns"), 0);
    EXPECT_FALSE(domain->stringArrayValue("hiddenApps"));
    // The whole number 80 may still be read as a double.
    EXPECT_EQ(domain->doubleValue("iconSize"), 80.0);
    // Saving an unrelated key rewrites the file, which must carry along the values that could not
    // be used.
    domain->set("language", "en");
    auto stored = parsedFile(standardFile());
    EXPECT_EQ(stored["maxColumns"], "many");
    EXPECT_EQ(stored["hiddenApps"], PreferenceValue::array({"a", 3}));
    // The file is valid JSON, so it is not moved aside as a corrupt one would be.
    EXPECT_EQ(otherEntries(folder, "." + standardName + ".lock"),
              std::vector<std::string>{standardName + ".json"});
    EXPECT_EQ(log->lines().size(), 0u);
}

struct CorruptCase {
    const char* name;
    std::string contents;
};

class CorruptPreferencesFile : public JsonFilePreferences, public ::testing::WithParamInterface<CorruptCase> {};

TEST_P(CorruptPreferencesFile, IsMovedAsideIntactAndTheDomainStartsEmpty) {
    const std::string original = GetParam().contents;
    writeStandardFile(original);
    auto domain = openStore()->standard();
    domain->registerDefaults({{"iconSize", 64.0}});

    EXPECT_EQ(domain->doubleValue("iconSize"), 64.0);
    EXPECT_FALSE(domain->hasValue("language"));
    EXPECT_FALSE(fs::exists(standardFile()));
    auto entries = otherEntries(folder, "." + standardName + ".lock");
    // Has to hold before entries[0] is used.
    ASSERT_EQ(entries.size(), 1u);
    const fs::path aside = folder / entries[0];
    // A search limited to position 0 tests for the prefix; what follows it differs from copy to
    // copy.
    EXPECT_EQ(entries[0].rfind(standardName + ".json.corrupt-", 0), 0u) << entries[0];
    EXPECT_EQ(contentsOf(aside), original);
    ASSERT_EQ(log->lines().size(), 1u);
    // The message has to name the copy, since that is how the user can find the old settings
    // again.
    EXPECT_NE(log->lines()[0].find(aside.string()), std::string::npos) << log->lines()[0];

    // Later reads and writes neither log again nor touch the copy.
    domain->set("language", "en");
    EXPECT_EQ(domain->stringValue("language"), "en");
    EXPECT_EQ(openStore()->standard()->stringValue("language"), "en");
    EXPECT_EQ(contentsOf(aside), original);
    EXPECT_EQ(log->lines().size(), 1u);
}

// The array and the string are valid JSON but not an object of keys. The junk needs its explicit
// length because it begins with a zero byte. In the UTF-8 case, \xc3 opens a two-byte character
// and \x28 cannot continue it. 1e400 lies beyond the largest double, about 1.8e308.
INSTANTIATE_TEST_SUITE_P(
    Contents, CorruptPreferencesFile,
    ::testing::Values(CorruptCase{"Empty", ""}, CorruptCase{"OnlyWhitespace", "  \n"},
                      CorruptCase{"Truncated", R"({"iconSize": 64.0, "langu)"},
                      CorruptCase{"NotJson", "iconSize = 64\n"}, CorruptCase{"TopLevelArray", R"(["iconSize", 64])"},
                      CorruptCase{"TopLevelString", R"("iconSize")"},
                      CorruptCase{"BinaryJunk", std::string("\x00\xff\xfe{\x01\"a\":\x80}", 11)},
                      CorruptCase{"InvalidUtf8InString", "{\"language\": \"\xc3\x28\"}"},
                      // A hand edit the JSON library cannot hold: a number beyond any double, nesting that
                      // would exhaust the stack when the values are copied.
                      CorruptCase{"NumberBeyondDouble", R"({"iconSize": 1e400})"},
                      CorruptCase{"NestedHundredThousandDeep",
                                  "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(JsonFilePreferences, TwoUnparsableFilesInOneSecondBothKeepTheirCopies) {
    writeStandardFile("first");
    auto domain = openStore()->standard();
    // The read makes the store notice the file and move it aside, which frees the name for the
    // second bad one.
    EXPECT_FALSE(domain->object("a"));
    writeFile(standardFile(), "second!");
    EXPECT_FALSE(domain->object("a"));
    auto entries = otherEntries(folder, "." + standardName + ".lock");
    // Both copies are made in quick succession, so a name built from the time in seconds alone
    // would let the second replace the first.
    ASSERT_EQ(entries.size(), 2u);
    std::vector<std::string> kept{contentsOf(folder / entries[0]), contentsOf(folder / entries[1])};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{"first", "second!"}));
    EXPECT_EQ(log->lines().size(), 2u);
}

// Root reads any file whatever its mode, so a folder in the file's place stands in for an unreadable file.
TEST_F(JsonFilePreferences, UnreadableFileRunsOnDefaultsAndIsNeverReplaced) {
    fs::create_directories(standardFile());
    // The file inside lets the test prove later that nothing was emptied or replaced.
    writeFile(standardFile() / "inside", "keep me");
    auto domain = openStore()->standard();
    domain->registerDefaults({{"iconSize", 64.0}});

    EXPECT_EQ(domain->doubleValue("iconSize"), 64.0);
    EXPECT_EQ(log->count("Cannot read preferences file " + standardFile().string()), 1u);
    domain->set("iconSize", 80.0);
    domain->set("language", "en");
    EXPECT_EQ(domain->doubleValue("iconSize"), 80.0) << "the change holds for this run";
    EXPECT_TRUE(domain->hasValue("language"));
    EXPECT_TRUE(fs::is_directory(standardFile()));
    EXPECT_EQ(contentsOf(standardFile() / "inside"), "keep me");
    // Two changes fail to be saved but only one warning is logged, so a lasting fault does not
    // flood the log.
    EXPECT_EQ(log->count("Could not save preferences"), 1u);
    EXPECT_EQ(log->lines().size(), 2u);
}

TEST_F(JsonFilePreferences, FileWithoutReadPermissionRunsOnDefaultsAndIsNeverReplaced) {
    const std::string original = R"({"iconSize": 80.0})";
    writeStandardFile(original);
    ::chmod(standardFile().c_str(), 0);
    // Tries the read that should fail. Where it succeeds the case cannot be set up, so the test is
    // skipped.
    if (int fd = ::open(standardFile().c_str(), O_RDONLY); fd >= 0) {
        ::close(fd);
        GTEST_SKIP() << "this user reads files without read permission (root)";
    }
    auto domain = openStore()->standard();
    EXPECT_FALSE(domain->object("iconSize"));
    // The folder itself is writable, so a new file could be renamed over this one. The store has
    // to hold back on its own, because it never saw what it would overwrite.
    domain->set("iconSize", 96.0);
    EXPECT_EQ(domain->doubleValue("iconSize"), 96.0);
    ::chmod(standardFile().c_str(), 0600);
    EXPECT_EQ(contentsOf(standardFile()), original);
    EXPECT_EQ(log->count("Cannot read preferences file"), 1u);
}

// The file-size limit makes writes fail as a full disk would, also for root.
class FileSizeLimit {
public:
    // The limit covers the whole process, so only the writes under test belong in the lifetime of
    // this object.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // By default SIGXFSZ ends the process. Once it is ignored, a write beyond the limit fails
        // with an error that the store can handle.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        // Only the soft limit is lowered; an ordinary user could not raise the hard one again.
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = nullptr;
};

TEST_F(JsonFilePreferences, FailedWriteKeepsTheLastGoodFileAndTheValueForThisRun) {
    auto domain = openStore()->standard();
    domain->set("language", "en");
    const std::string good = contentsOf(standardFile());
    {
        // Room for the old file and 8 bytes more, while the 50 names of 40 characters need over
        // 2000.
        FileSizeLimit full(good.size() + 8);
        domain->set("hiddenApps", std::vector<std::string>(50, "org.example.SomeLongApplicationName:Name"));
        // Small in itself, but this save has to include the unsaved hiddenApps and so fails too.
        domain->set("iconSize", 80.0);
    }
    EXPECT_EQ(contentsOf(standardFile()), good);
    EXPECT_EQ(otherEntries(folder, "." + standardName + ".lock"),
              std::vector<std::string>{standardName + ".json"})
        << "no temporary file left behind";
    EXPECT_EQ(domain->doubleValue("iconSize"), 80.0);
    EXPECT_EQ(domain->stringArrayValue("hiddenApps")->size(), 50u);
    // Counted once although both saves failed.
    EXPECT_EQ(log->count("Could not save preferences to " + standardFile().string()), 1u);

    // Once writing works again, the next write carries the earlier edits with it.
    domain->set("maxColumns", 6);
    // Setting maxColumns alone brought the two held-back values to the file, so a failed save must
    // keep its changes pending.
    auto stored = parsedFile(standardFile());
    EXPECT_EQ(stored["iconSize"], 80.0);
    EXPECT_EQ(stored["hiddenApps"].size(), 50u);
    EXPECT_EQ(stored["language"], "en");
}

TEST_F(JsonFilePreferences, ReadOnlyFolderKeepsTheOldFile) {
    auto domain = openStore()->standard();
    domain->set("language", "en");
    const std::string good = contentsOf(standardFile());
    ::chmod(folder.c_str(), 0555);
    // The mode does not bind root, for whom the write would succeed and the expectations below
    // would fail.
    if (::access(folder.c_str(), W_OK) == 0) GTEST_SKIP() << "this user writes into read-only folders (root)";
    domain->set("language", "ja");
    EXPECT_EQ(domain->stringValue("language"), "ja");
    EXPECT_EQ(contentsOf(standardFile()), good);
    EXPECT_EQ(log->count("Could not save preferences"), 1u);
}

TEST_F(JsonFilePreferences, MissingFolderIsMadeOnTheFirstWriteOnly) {
    auto domain = openStore()->standard();
    EXPECT_FALSE(domain->object("language"));
    EXPECT_FALSE(fs::exists(folder)) << "reading must not create anything";
    domain->set("language", "en");
    // A folder made by the store is open to its owner alone.
    EXPECT_EQ((fs::status(folder).permissions() & fs::perms::all), fs::perms::owner_all);
    EXPECT_EQ(parsedFile(standardFile())["language"], "en");
}

// Describes how a person's edit reaches the file. The two flags decide which of its traces, inode,
// length or time, gives the change away.
struct HandEdit {
    const char* name;
    bool inPlace;       // same inode (an editor writing over the file) or a new file renamed in
    bool sameLength;
};

class HandEditedFile : public JsonFilePreferences, public ::testing::WithParamInterface<HandEdit> {};

TEST_P(HandEditedFile, IsPickedUpOnTheNextRead) {
    writeStandardFile(R"({"maxColumns": 6})");
    auto domain = openStore()->standard();
    // This read fills whatever the domain remembers of the file, so that the edit has something
    // outdated to compete with.
    ASSERT_EQ(domain->integerValue("maxColumns"), 6);

    // 9 keeps the length of the original 6, while 10 makes the file one byte longer.
    const std::string edited = GetParam().sameLength ? R"({"maxColumns": 9})" : R"({"maxColumns": 10})";
    if (GetParam().inPlace) {
        writeFile(standardFile(), edited);
        if (GetParam().sameLength) {
            // Same inode and length: only the time tells, so make it a later one as a person's edit would be.
            timespec later[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + 5, 0}};
            ::utimensat(AT_FDCWD, standardFile().c_str(), later, 0);
        }
    } else {
        // Renaming puts a different inode under the name, so the edit is noticeable even with the
        // same length and a close time.
        writeFile(folder / "edited.tmp", edited);
        fs::rename(folder / "edited.tmp", standardFile());
    }
    EXPECT_EQ(domain->integerValue("maxColumns"), GetParam().sameLength ? 9 : 10);
}

INSTANTIATE_TEST_SUITE_P(Edits, HandEditedFile,
                         ::testing::Values(HandEdit{"InPlaceLonger", true, false},
                                           HandEdit{"InPlaceSameLength", true, true},
                                           HandEdit{"RenamedInSameLength", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(JsonFilePreferences, HandDeletedFileReadsAsEmpty) {
    auto domain = openStore()->standard();
    domain->set("language", "en");
    fs::remove(standardFile());
    // Values read or written earlier must not outlive the file they belong to.
    EXPECT_FALSE(domain->hasValue("language"));
}

// Two stores over one folder behave as two processes do: neither loses the other's keys.
TEST_F(JsonFilePreferences, TwoStoresWritingDifferentKeysKeepBoth) {
    auto first = openStore()->standard();
    auto second = openStore()->standard();
    EXPECT_FALSE(first->object("a"));
    EXPECT_FALSE(second->object("b"));  // both have read the (empty) file before either writes
    first->set("a", 1);
    // The second store last read an empty file. It has to apply just its own change to what is on
    // disk now, or "a" would be lost.
    second->set("b", 2);
    first->set("c", 3);
    // Also works for a key that the other store wrote. The file goes from a, to a and b, to a, b
    // and c, and ends with b and c.
    second->remove("a");
    EXPECT_EQ(first->object("b"), PreferenceValue(2));
    EXPECT_FALSE(first->hasValue("a"));
    EXPECT_EQ(parsedFile(standardFile()), PreferenceValue({{"b", 2}, {"c", 3}}));
}

TEST_F(JsonFilePreferences, ConcurrentProcessesWritingDifferentKeysKeepAll) {
    constexpr int processes = 3;
    constexpr int keysEach = 25;
    // Creates the folder and the file before the children start to compete for it.
    openStore()->standard()->set("seed", true);
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Each child opens its own store after the fork. Leaving through _exit() skips
            // destructors, which loses nothing because set() has already written.
            auto domain = std::make_unique<JsonFilePreferencesStore>(folder, standardName)->standard();
            for (int k = 0; k < keysEach; ++k) domain->set("p" + std::to_string(p) + "k" + std::to_string(k), k);
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto stored = parsedFile(standardFile());
    // 3 processes times 25 keys plus the seed make 76. The keys are all different, so a lost
    // update shows as a smaller count.
    EXPECT_EQ(stored.size(), std::size_t{processes * keysEach + 1});
}

TEST_F(JsonFilePreferences, SavesKilledMidWriteLeaveNoTemporaryFileAfterTheNextStart) {
    openStore()->standard()->set("seed", true);
    // A writer that saves without pause, killed at a different moment each time, as kill -9 would.
    for (int kill = 0; kill < 60; ++kill) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            auto domain = std::make_unique<JsonFilePreferencesStore>(folder, standardName)->standard();
            // The loop has no end, so the child never gets back into the test; only the kill stops
            // it.
            for (int k = 0;; ++k) domain->set("appMruOrder", std::vector<std::string>(50, "unknown:" + std::to_string(k)));
        }
        ::usleep(static_cast<useconds_t>(1000 + (kill * 7919) % 20000));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    // Someone else's file of the same shape is not ours to remove.
    const fs::path foreign = folder / ("." + standardName + ".json.Zz9Yy8");
    writeFile(foreign, "{}");
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    // This one belongs to us, but its ending has five characters, not six, so by its name it is no
    // leftover of a save.
    const fs::path unrelated = folder / ("." + standardName + ".json.notes");
    writeFile(unrelated, "mine");

    auto domain = openStore()->standard();
    // The file itself survived all the kills in readable form, with the key stored before them.
    EXPECT_TRUE(domain->boolValue("seed"));
    EXPECT_EQ(otherEntries(folder, "." + standardName + ".lock"),
              (std::vector<std::string>{"." + standardName + ".json.Zz9Yy8", "." + standardName + ".json.notes",
                                        standardName + ".json"}));
}

// Background writes. Another process holding the writer lock stands in for a slow disk: while it holds it,
// nothing can be written, and a domain that wrote before returning from set() would never return.
class BackgroundPreferenceWrites : public JsonFilePreferences {
protected:
    // With background writes, set() returns before the file has changed; synchronize() or the end
    // of the store waits for it.
    std::unique_ptr<JsonFilePreferencesStore> openBackgroundStore() {
        return std::make_unique<JsonFilePreferencesStore>(folder, standardName,
                                                          JsonFilePreferencesDomain::Writes::background);
    }
    // Takes the lock the domain's writes need, as another writer of the same file would.
    void holdWriterLock() {
        fs::create_directories(folder);
        // The same lock file that the store uses beside its preferences file, which the other
        // tests leave out of their listings.
        lockFd = ::open((folder / ("." + standardName + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(lockFd, 0);
        // flock() belongs to the open file and not to the process, so this blocks the store even
        // though both live in one process.
        ASSERT_EQ(::flock(lockFd, LOCK_EX), 0);
    }
    void releaseWriterLock() {
        ::flock(lockFd, LOCK_UN);
        ::close(lockFd);
        // Marks the lock as released, so the destructor does not close the descriptor again.
        lockFd = -1;
    }
    ~BackgroundPreferenceWrites() override {
        if (lockFd >= 0) releaseWriterLock();
    }
    int lockFd = -1;
};

// A show right after an activation reads the settings while the activation's write waits for the disk: every
// read answers at once, with the latest values, and the file gets them once the write can go.
TEST_F(BackgroundPreferenceWrites, ReadsNeverWaitForAWriteAndSeeTheLatestValues) {
    auto store = openBackgroundStore();
    auto domain = store->standard();
    domain->set("iconSize", 64.0);
    // Puts a known state on disk before the lock is taken; otherwise the first write might itself
    // be caught behind it.
    domain->synchronize();
    holdWriterLock();
    domain->set("appMruOrder", std::vector<std::string>{"unknown:Alpha"});
    domain->set("appMruOrder", std::vector<std::string>{"unknown:Bravo", "unknown:Alpha"});
    domain->set("maxColumns", 8);
    // Removal is queued like a change and has to hide the stored 64.0 from readers at once.
    domain->remove("iconSize");

    EXPECT_EQ(domain->stringArrayValue("appMruOrder"),
              (std::vector<std::string>{"unknown:Bravo", "unknown:Alpha"}));
    EXPECT_EQ(domain->integerValue("maxColumns"), 8);
    EXPECT_FALSE(domain->hasValue("iconSize"));
    // Still the state from before the lock, which proves that the answers above came from memory.
    EXPECT_EQ(parsedFile(standardFile()), PreferenceValue({{"iconSize", 64.0}})) << "written while locked";

    // Has to come before synchronize(), which waits for the writer and could not return while the
    // lock is held.
    releaseWriterLock();
    domain->synchronize();
    EXPECT_EQ(parsedFile(standardFile()),
              PreferenceValue({{"appMruOrder", {"unknown:Bravo", "unknown:Alpha"}}, {"maxColumns", 8}}));
    EXPECT_EQ(log->lines().size(), 0u);
}

// Quitting, or losing the display, right after a run of changes keeps the last of them: the store's end waits
// for the writer, and what it stores is never older than what a reader was last told.
TEST_F(BackgroundPreferenceWrites, TheEndOfTheStoreWritesTheLastValueOfEveryKey) {
    {
        auto store = openBackgroundStore();
        auto domain = store->standard();
        for (int i = 0; i < 50; ++i) {
            domain->set("appMruOrder", std::vector<std::string>{"unknown:App" + std::to_string(i)});
            // Runs for 0, 10, 20, 30 and 40, so "step" ends at 40 although the loop goes on to 49.
            // A key that was changed less recently must not be dropped in favour of a newer one.
            if (i % 10 == 0) domain->set("step", i);
        }
    }
    // Read straight after the scope ends, with no synchronize(), so the store's destructor alone
    // must have completed the writes.
    EXPECT_EQ(parsedFile(standardFile()),
              PreferenceValue({{"appMruOrder", {"unknown:App49"}}, {"step", 40}}));
    EXPECT_EQ(openStore()->standard()->stringArrayValue("appMruOrder"), std::vector<std::string>{"unknown:App49"});
}

// The settings store's synchronize() reaches through its coalescing layer: a slider run still held back and a
// queued write are both on disk when it returns, which is what quit and the display-loss handler rely on.
TEST_F(BackgroundPreferenceWrites, SettingsSynchronizeStoresHeldRunsAndQueuedWrites) {
    auto store = openBackgroundStore();
    Settings settings(store->standard());
    // Keeps the first change from reaching the disk, so that a queued write really is outstanding.
    holdWriterLock();
    settings.setAppMruOrder({"unknown:Alpha"});
    settings.setIconSize(96.0, Settings::Write::coalesced);  // no scheduler installed: written at once
    releaseWriterLock();
    // Called once the lock is free; both values have to be in the file on return.
    settings.synchronize();
    const auto file = parsedFile(standardFile());
    // value() with an empty fallback turns a missing key into a failed comparison instead of an
    // error.
    EXPECT_EQ(file.value("appMruOrder", PreferenceValue()), PreferenceValue({"unknown:Alpha"}));
    EXPECT_EQ(file.value("iconSize", PreferenceValue()), PreferenceValue(96.0));
}

TEST_F(JsonFilePreferences, SymbolicLinkIsKeptAndItsTargetUpdated) {
    fs::create_directories(folder);
    fs::create_directories(root / "dotfiles");
    writeFile(root / "dotfiles" / "prefs.json", R"({"language": "en"})");
    // Renaming a new file onto this name would replace the link and leave the linked file
    // outdated, so a save has to go to the target.
    fs::create_symlink(root / "dotfiles" / "prefs.json", standardFile());
    auto domain = openStore()->standard();
    EXPECT_EQ(domain->stringValue("language"), "en");
    domain->set("maxColumns", 6);
    EXPECT_TRUE(fs::is_symlink(standardFile()));
    EXPECT_EQ(parsedFile(root / "dotfiles" / "prefs.json"), PreferenceValue({{"language", "en"}, {"maxColumns", 6}}));
}

TEST_F(JsonFilePreferences, SuiteNamesAreFileNames) {
    auto store = openStore();
    // Suite names become file names, so a name that is empty, starts with a dot or contains a
    // slash gives no domain at all.
    for (const char* bad : {"", "a/b", "../outside", ".hidden", "/etc/passwd"})
        EXPECT_EQ(store->suite(bad), nullptr) << '"' << bad << '"';
    EXPECT_EQ(store->suite(std::string(201, 'a')), nullptr);
    // The explicit length keeps the zero byte in the name; without it the string would be just
    // "a".
    EXPECT_EQ(store->suite(std::string("a\0b", 3)), nullptr);
    // Asking twice for one name yields the same domain object, so two users of a suite share their
    // values.
    EXPECT_EQ(store->suite("com.local.Pavlune"), store->suite("com.local.Pavlune"));
    EXPECT_EQ(store->standard(), store->suite(standardName));
    EXPECT_FALSE(fs::exists(root / "outside.json"));
}

// The real path end to end: the released application carries values over from the legacy file.
TEST_F(JsonFilePreferences, SettingsMigrateFromTheLegacyFile) {
    fs::create_directories(folder);
    writeFile(folder / "com.local.Pavlune.json", R"({"iconSize": 80.0, "language": "en", "maxColumns": 5})");
    auto store = std::make_shared<JsonFilePreferencesStore>(folder, build::releaseBundleIdentifier);
    // The new file already has a language, and that has to win over the old "en". Only iconSize
    // and maxColumns are left to carry over, the two items counted in the log message below.
    writeFile(folder / (std::string(build::releaseBundleIdentifier) + ".json"), R"({"language": "ja"})");
    auto bundle = std::make_shared<sim::SimMainBundle>();
    bundle->identifier = build::releaseBundleIdentifier;
    Services services;
    services.log = log;
    services.preferences = store;
    services.mainBundle = bundle;
    // Replaces the services from the fixture, and has to precede Settings, whose migration needs
    // the store and the bundle identifier.
    installServices(services);

    Settings settings(store->standard());
    EXPECT_EQ(settings.iconSize(), 80.0);
    EXPECT_EQ(settings.language(), "ja");
    EXPECT_EQ(settings.maxColumns(), 5);
    EXPECT_EQ(log->count("旧バンドルIDの設定を移行しました: 2件"), 1u);
    auto stored = parsedFile(folder / (std::string(build::releaseBundleIdentifier) + ".json"));
    // Migration keeps number types too: 80.0 stays a float and 5 an integer.
    EXPECT_TRUE(stored["iconSize"].is_number_float());
    EXPECT_TRUE(stored["maxColumns"].is_number_integer());
    // Stored with the values, this marks the migration as done.
    EXPECT_EQ(stored["didMigrateFromLegacyDomain"], true);
    EXPECT_FALSE(stored.contains("showNumberShortcuts")) << "registered defaults stay out of the file";
    // The old file is copied from, not moved, and stays as it was.
    EXPECT_EQ(parsedFile(folder / "com.local.Pavlune.json"),
              PreferenceValue({{"iconSize", 80.0}, {"language", "en"}, {"maxColumns", 5}}));
}

}  // namespace
}  // namespace pavlune::platform
