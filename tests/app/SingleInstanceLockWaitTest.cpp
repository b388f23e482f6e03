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

class SingleInstanceLockWaitTest : public ::testing::Test {
protected:
    SingleInstanceLockWaitTest() {
        char pattern[] = "/tmp/pavlune-lock-test.XXXXXX";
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
    ASSERT_TRUE(old);
    EXPECT_FALSE(SingleInstanceLock::acquireWithin(0.2, directory)) << "took a lock that is held";

    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        old.reset();
    });
    auto next = SingleInstanceLock::acquireWithin(10.0, directory);
    releaser.join();
    ASSERT_TRUE(next);
    EXPECT_EQ(SingleInstanceLock::holder(directory), ::getpid());
}

}  // namespace
}  // namespace pavlune
