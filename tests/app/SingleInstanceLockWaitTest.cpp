// The bounded wait of an instance started by a self-update: it gets the lock once the old instance lets go.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "app/SingleInstanceLock.h"

namespace pavlune {
namespace {

using namespace std::chrono_literals;
using Outcome = SingleInstanceLock::Outcome;

// Tests taking a directory's lock while it is already held, using one process for both sides,
// which is why the reported holder is the test's own pid. Each test works in a fresh temporary
// directory that is removed afterwards. One test frees the lock from a second thread during a long
// wait, and the other makes the lock file impossible to open.
class SingleInstanceLockWaitTest : public ::testing::Test {
protected:
    SingleInstanceLockWaitTest() {
        char pattern[] = "/tmp/pavlune-lock-test.XXXXXX";
        // mkdtemp fills in the X's in place, so the pattern is a writable array, and the string
        // copies the result before that array goes away.
        directory = ::mkdtemp(pattern);
    }
    ~SingleInstanceLockWaitTest() override {
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }
    std::string directory;
};

TEST_F(SingleInstanceLockWaitTest, WaitsForTheHolderToLetGoAndGivesUpAfterItsTime) {
    auto old = SingleInstanceLock::acquire(directory);
    ASSERT_EQ(old.outcome, Outcome::acquired) << old.description();
    auto refused = SingleInstanceLock::acquire(directory, 200ms);
    EXPECT_EQ(refused.outcome, Outcome::heldByAnotherInstance) << "took a lock that is held";
    EXPECT_FALSE(refused.lock);
    EXPECT_EQ(refused.holder, ::getpid());

    std::thread releaser([&] {
        std::this_thread::sleep_for(300ms);
        old.lock.reset();
    });
    auto next = SingleInstanceLock::acquire(directory, 10s);
    // Joined before the assertion below, which may return early: destroying a joinable thread
    // would end the whole test program.
    releaser.join();
    ASSERT_EQ(next.outcome, Outcome::acquired) << next.description();
    EXPECT_TRUE(next.lock);
    EXPECT_EQ(SingleInstanceLock::holder(directory), ::getpid());
}

TEST_F(SingleInstanceLockWaitTest, ALockFileThatCannotBeUsedIsReportedNotWaitedFor) {
    auto result = SingleInstanceLock::acquire(directory + "/missing", 10s);
    EXPECT_EQ(result.outcome, Outcome::failed);
    EXPECT_EQ(result.failedStep, "open");
    EXPECT_EQ(result.error, ENOENT);
}

}  // namespace
}  // namespace pavlune
