// The single-instance lock: taken, held by another instance, or failing for a reason of its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/SingleInstanceLock.h"

namespace fs = std::filesystem;

namespace pavlune {
namespace {

using Outcome = SingleInstanceLock::Outcome;

// Takes the single-instance lock in a temporary directory and checks its three outcomes: acquired,
// held by another instance, or failed. The result of acquire owns the lock, which lasts as long as
// that object, and also carries the path, the other holder's pid or the error. Each test gets a
// directory of its own, removed afterwards, so the tests do not meet each other's locks.
class SingleInstanceLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the XXXXXX in place.
        char pattern[] = "/tmp/pavlune-lock-test.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path root;
};

TEST_F(SingleInstanceLockTest, TakesTheLockAndWritesItsPid) {
    auto result = SingleInstanceLock::acquire(root.string());
    ASSERT_EQ(result.outcome, Outcome::acquired) << result.description();
    EXPECT_TRUE(result.lock);
    EXPECT_EQ(result.path, (root / "pavlune.lock").string());
    EXPECT_EQ(result.description(), "");
    // Read while the lock is still held: flock is advisory and does not stop other readers.
    std::ifstream in(root / "pavlune.lock");
    pid_t written = 0;
    in >> written;
    EXPECT_EQ(written, ::getpid());

    // Released with the object: the next instance gets it.
    result.lock.reset();
    EXPECT_EQ(SingleInstanceLock::acquire(root.string()).outcome, Outcome::acquired);
}

TEST_F(SingleInstanceLockTest, AnotherHolderIsTheOnlyAlreadyRunningCase) {
    // Another instance: an flock on its own open file description, with its pid written.
    const std::string path = (root / "pavlune.lock").string();
    // No second process is needed. acquire opens the file anew, and its flock conflicts with this
    // one even inside the same process.
    const int other = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    // The reported pid comes from the file's text, so 4242 is expected although this test process
    // holds the lock.
    ASSERT_EQ(::write(other, "4242\n", 5), 5);

    auto held = SingleInstanceLock::acquire(root.string());
    EXPECT_EQ(held.outcome, Outcome::heldByAnotherInstance);
    EXPECT_FALSE(held.lock);
    EXPECT_EQ(held.holder, pid_t{4242});
    EXPECT_EQ(held.description(), "Pavlune is already running (pid 4242)");
    ::close(other);
}

TEST_F(SingleInstanceLockTest, ALockFileThatCannotBeOpenedIsReportedAsSuch) {
    std::ofstream(root / "plain-file") << "x";
    fs::create_directories(root / "folder-in-the-way/pavlune.lock");
    fs::create_directories(root / "linked");
    // The target does not exist. Following the link while creating the lock file would make
    // "elsewhere" appear, which the last check rules out.
    fs::create_symlink(root / "elsewhere", root / "linked/pavlune.lock");
    struct Case {
        fs::path directory;
        int error;
        std::string reason;
    };
    const Case cases[] = {
        {root / "missing", ENOENT, "No such file or directory"},
        {root / "plain-file", ENOTDIR, "Not a directory"},
        {root / "folder-in-the-way", EISDIR, "Is a directory"},
        // Never followed: a link there is not ours to write through.
        {root / "linked", ELOOP, "Too many levels of symbolic links"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.directory.string());
        auto result = SingleInstanceLock::acquire(c.directory.string());
        EXPECT_EQ(result.outcome, Outcome::failed);
        EXPECT_FALSE(result.lock);
        // No holder is named here, so a failure to open cannot be taken for a running instance.
        EXPECT_FALSE(result.holder);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.description(),
                  "cannot open the single-instance lock " + (c.directory / "pavlune.lock").string() + ": " + c.reason);
    }
    EXPECT_FALSE(fs::exists(root / "elsewhere"));
}

}  // namespace
}  // namespace pavlune
