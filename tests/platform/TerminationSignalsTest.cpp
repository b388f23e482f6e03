// Termination signals as calls on the event loop: nothing runs in the handler, the first one counts.
#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include "platform/posix/PollFdEventLoop.h"
#include "platform/posix/TerminationSignals.h"

namespace pavlune::platform::posix {
namespace {

using namespace std::chrono_literals;

// Raises real signals in the test process and checks that they arrive as calls on the event loop.
// The callback given to install() runs only when the test runs the loop, not inside raise(). This
// helper asks the system for the handler now in force, which shows when one is installed, dropped
// or given back. Handlers belong to the whole process, so one installation must end before the
// next begins.
void (*currentHandler(int signal))(int) {
    struct sigaction now {};
    ::sigaction(signal, nullptr, &now);
    return now.sa_handler;
}

TEST(TerminationSignalsTest, EachSignalArrivesOnTheLoopOnceAndTheNextIsLeftToTheSystem) {
    for (int signal : TerminationSignals::handled) {
        SCOPED_TRACE(TerminationSignals::name(signal));
        auto loop = std::make_shared<PollFdEventLoop>();
        std::vector<int> received;
        auto signals = TerminationSignals::install(loop, [&](int number) { received.push_back(number); });
        ASSERT_TRUE(signals);
        // Delivered to this thread before raise() returns; without the handler the test would end here.
        ASSERT_EQ(::raise(signal), 0);
        // Raised before the loop has run, so the handler must still be in place after the first
        // signal.
        ASSERT_EQ(::raise(signal), 0);
        EXPECT_TRUE(received.empty()) << "the handler itself only writes to the pipe";
        EXPECT_TRUE(loop->runUntil([&] { return !received.empty(); }, 10s));
        // One more pass without waiting gives a wrongly repeated call the chance to show up.
        loop->runOnce(0ms);
        EXPECT_EQ(received, std::vector<int>{signal}) << "one termination, however many signals";
        EXPECT_EQ(currentHandler(signal), SIG_DFL) << "a further signal ends a termination that hangs";
    }
}

extern "C" void ignoreSignal(int) {}

TEST(TerminationSignalsTest, OneInstanceAtATimeAndTheEarlierHandlersComeBack) {
    struct sigaction own {};
    // A handler with a known address tells restoring the earlier one apart from resetting to
    // SIG_DFL.
    own.sa_handler = ignoreSignal;
    sigemptyset(&own.sa_mask);
    struct sigaction saved {};
    ASSERT_EQ(::sigaction(SIGHUP, &own, &saved), 0);
    {
        auto loop = std::make_shared<PollFdEventLoop>();
        auto signals = TerminationSignals::install(loop, [](int) {});
        ASSERT_TRUE(signals);
        EXPECT_NE(currentHandler(SIGHUP), ignoreSignal);
        EXPECT_FALSE(TerminationSignals::install(loop, [](int) {})) << "the handler has one pipe to write to";
    }
    EXPECT_EQ(currentHandler(SIGHUP), ignoreSignal);
    EXPECT_EQ(currentHandler(SIGTERM), SIG_DFL);
    ::sigaction(SIGHUP, &saved, nullptr);
}

}  // namespace
}  // namespace pavlune::platform::posix
