// The swap of the installed bundle: the exchange, the two-rename fallback, and faults injected between them.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/selfupdate/BundleSwap.h"
#include "updatelinux/UpdateFilesFixture.h"

namespace pavlune::test {
namespace {

using platform::selfupdate::BundleSwap;

// Exercises the replacement of an installed bundle with real files in a temporary folder. SetUp
// writes an old bundle at the installed path and a new one in a working folder beside it; tests
// call BundleSwap::replace and read the files back. Hooks take the place of the exchange or the
// second rename, or run between the two renames, to force the fallback and its faults. replace
// returns an error text, or nothing on success, hence the ASSERT_FALSE on a good swap.
class BundleSwapTest : public ::testing::Test {
protected:
    void SetUp() override {
        writeText(current / "Info.json", "old", 0644);
        writeText(current / "bin/pavlune", "old program", 0755);
        writeText(replacement / "Info.json", "new", 0644);
        writeText(replacement / "bin/pavlune", "new program", 0755);
    }
    // Joins two files of the bundle, so a mix of old and new would show.
    std::string installed() const { return readText(current / "Info.json") + "|" + readText(current / "bin/pavlune"); }

    // Exchange refused, as on a file system without it.
    static BundleSwap::Hooks withoutExchange() {
        BundleSwap::Hooks hooks;
        // EINVAL reads as "exchange not supported" and leads to the two renames; another error,
        // such as EACCES, ends the swap.
        hooks.exchange = [](const std::string&, const std::string&) { return EINVAL; };
        return hooks;
    }

    // Declared first because the paths below are built from it, in declaration order.
    TempFolder folder;
    fs::path current = folder.path / "Pavlune.app";
    fs::path replacement = folder.path / ".pavlune-update-x/extracted/Pavlune.app";
    fs::path backup = folder.path / "Pavlune.app.bak";
};

TEST_F(BundleSwapTest, ExchangePutsTheNewBundleInPlaceAndRemovesTheOld) {
    writeText(backup / "stale", "left by an earlier swap that fell back to two renames");
    ASSERT_FALSE(BundleSwap::replace(current, replacement));
    EXPECT_EQ(installed(), "new|new program");
    // An exchange leaves the old bundle at this path, so its absence shows the old one was
    // deleted.
    EXPECT_FALSE(fs::exists(replacement));
    EXPECT_FALSE(fs::exists(backup));
}

TEST_F(BundleSwapTest, WithoutExchangeTwoRenamesReplaceTheBundleAndALeftoverBackupIsRemovedFirst) {
    // A directory cannot be renamed onto one that is not empty, so this leftover would block the
    // first rename.
    writeText(backup / "stale", "from an earlier attempt");
    ASSERT_FALSE(BundleSwap::replace(current, replacement, withoutExchange()));
    EXPECT_EQ(installed(), "new|new program");
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_FALSE(fs::exists(replacement));
}

TEST_F(BundleSwapTest, ASecondRenameThatFailsPutsTheBackupBack) {
    auto hooks = withoutExchange();
    // By now the old bundle has moved to the backup path, so the failure has to be undone by
    // moving it back.
    hooks.secondRename = [] { return EIO; };
    auto error = BundleSwap::replace(current, replacement, hooks);
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, std::strerror(EIO));
    EXPECT_EQ(installed(), "old|old program");
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_TRUE(fs::exists(replacement));
}

TEST_F(BundleSwapTest, AnExchangeRefusedForAnotherReasonMovesNothing) {
    BundleSwap::Hooks hooks;
    hooks.exchange = [](const std::string&, const std::string&) { return EACCES; };
    auto error = BundleSwap::replace(current, replacement, hooks);
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, std::strerror(EACCES));
    EXPECT_EQ(installed(), "old|old program");
    EXPECT_FALSE(fs::exists(backup));
}

// The process is killed between the two renames: the installed path must not stay empty.
TEST_F(BundleSwapTest, AProcessKilledBetweenTheRenamesLeavesTheOldBundleInPlace) {
    // The kill has to hit a separate process, or it would end the test run.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto hooks = withoutExchange();
        hooks.betweenRenames = [] { ::raise(SIGKILL); };
        BundleSwap::replace(current, replacement, hooks);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the fault was not injected";
    // The restore watcher acts as soon as it sees its parent gone.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The restore happens in another process after the child's death, so the path is polled every
    // 10 ms for up to 10 seconds.
    while (!fs::exists(current) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(fs::exists(current)) << "the installed path was left empty";
    EXPECT_EQ(installed(), "old|old program");
    EXPECT_FALSE(fs::exists(backup));
}

}  // namespace
}  // namespace pavlune::test
