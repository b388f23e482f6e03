// Telling a closed X socket from a quiet one, and reporting a lost server once whoever notices.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include "platform/posix/DisplayConnectionLoss.h"

namespace pavlune::platform::posix {
namespace {

// Pins down when a socket counts as closed and how often a loss is reported. peerHasClosed() turns
// true once the peer is gone and its data has been read, and asking does not change the answer.
// The loss handler is state shared by the whole process, so a test that sets it must clear it
// again.
TEST(DisplayConnectionLossTest, OnlyAClosedPeerCountsAsGone) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    EXPECT_FALSE(DisplayConnectionLoss::peerHasClosed(ends[0])) << "nothing to read yet";
    ASSERT_EQ(::write(ends[1], "x", 1), 1);
    EXPECT_FALSE(DisplayConnectionLoss::peerHasClosed(ends[0])) << "data waiting";
    ::close(ends[1]);
    EXPECT_FALSE(DisplayConnectionLoss::peerHasClosed(ends[0])) << "the data is still to be read";
    char byte;
    ASSERT_EQ(::read(ends[0], &byte, 1), 1);
    EXPECT_TRUE(DisplayConnectionLoss::peerHasClosed(ends[0]));
    EXPECT_TRUE(DisplayConnectionLoss::peerHasClosed(ends[0])) << "and stays so: a watcher must act on it";
    ::close(ends[0]);
    // An invalid descriptor is not evidence of a lost server.
    EXPECT_FALSE(DisplayConnectionLoss::peerHasClosed(-1));
}

TEST(DisplayConnectionLossTest, TheHandlerRunsOnceWhoeverReports) {
    EXPECT_FALSE(DisplayConnectionLoss::report()) << "without a handler the caller reports it itself";
    int runs = 0;
    DisplayConnectionLoss::setHandler([&] {
        ++runs;
        // Another connection noticing the same loss meanwhile.
        EXPECT_TRUE(DisplayConnectionLoss::report());
    });
    // The handler has reported again from within itself by now; that call returned true without
    // running it a second time.
    EXPECT_TRUE(DisplayConnectionLoss::report());
    EXPECT_TRUE(DisplayConnectionLoss::report());
    EXPECT_EQ(runs, 1);
    // The handler holds a reference to the local runs and must not outlive this test.
    DisplayConnectionLoss::setHandler(nullptr);
}

}  // namespace
}  // namespace pavlune::platform::posix
