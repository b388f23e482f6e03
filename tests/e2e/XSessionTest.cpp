// The end-to-end harness itself: each window manager it can start really manages and focuses a new client, and
// its child processes report output, exit and stopping truthfully.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <ostream>
#include <string>

#include "support/x11/ChildProcess.h"
#include "support/x11/TestClient.h"
#include "support/x11/XProbe.h"
#include "support/x11/XSession.h"

namespace pavlune::test {
namespace {

using namespace std::chrono_literals;

// Runs the harness against real window managers and shell children and checks what it reports
// about them. The parameterised window manager test starts a session per case, opens a client in
// it and watches that client through a separate probe connection. The remaining tests check the
// name lookup and drive ChildProcess with small scripts whose output, exit code or ending signal
// is known beforehand. Each test creates its own session or child, so none depends on another's
// order.
struct ManagerCase {
    WindowManager manager;
    bool compositor;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ManagerCase; otherwise failures show raw bytes.
void PrintTo(const ManagerCase& c, std::ostream* out) {
    *out << nameOf(c.manager) << (c.compositor ? " with a compositor" : "");
}

class WindowManagerTest : public ::testing::TestWithParam<ManagerCase> {};

TEST_P(WindowManagerTest, ManagesAndFocusesANewClientOnceReady) {
    XSession session;
    XSession::Options options;
    options.windowManager = GetParam().manager;
    options.compositor = GetParam().compositor;
    ASSERT_TRUE(session.start(options)) << session.error();
    XProbe probe(session.display());
    ASSERT_TRUE(probe.isOpen());

    auto client = TestClient::start(session, {"--class", "probe,Probe"});
    ASSERT_TRUE(client);
    const xcb_window_t window = client->windows.front();
    probe.watch(window);
    // In the ICCCM a state of 1 is NormalState. The manager acts on its own time after the client
    // maps, hence waiting instead of a single read.
    EXPECT_TRUE(probe.waitUntil([&] { return probe.wmState(window) == 1u; }, 15s)) << "not managed";
    EXPECT_TRUE(probe.waitUntil([&] { return probe.activeWindow() == window; }, 15s)) << "not focused";
    // A compositing manager owns this selection for screen 0. mutter composites by itself, so an
    // owner is expected there although its case says false; kwin with false must have none.
    EXPECT_EQ(probe.selectionOwner("_NET_WM_CM_S0").has_value(), GetParam().compositor ||
                                                                    GetParam().manager == WindowManager::mutter);
    // Nothing of the harness's probe window is left behind.
    EXPECT_EQ(probe.clientList().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Managers, WindowManagerTest,
    ::testing::Values(ManagerCase{WindowManager::openbox, false}, ManagerCase{WindowManager::xfwm4, false},
                      ManagerCase{WindowManager::mutter, false}, ManagerCase{WindowManager::kwin, false},
                      ManagerCase{WindowManager::i3, false}, ManagerCase{WindowManager::openbox, true},
                      ManagerCase{WindowManager::kwin, true}),
    [](const ::testing::TestParamInfo<ManagerCase>& info) {
        // The suffix keeps the two openbox and the two kwin cases apart, as test names within a
        // suite must be unique.
        return std::string(nameOf(info.param.manager)) + (info.param.compositor ? "Composited" : "");
    });

TEST(WindowManagerNameTest, EveryManagerIsFoundByItsName) {
    for (WindowManager manager : allWindowManagers()) EXPECT_EQ(windowManagerNamed(nameOf(manager)), manager);
    // "none" is a name of its own with an enumerator, while an unknown name gives no value at all.
    EXPECT_EQ(windowManagerNamed("none"), WindowManager::none);
    EXPECT_EQ(windowManagerNamed("twm"), std::nullopt);
}

// Everything written just before the end is there once the end is reported, on both streams.
TEST(ChildProcessTest, OutputWrittenBeforeExitIsCompleteWhenTheExitIsSeen) {
    // The numbers come to 108,894 bytes, more than a default Linux pipe holds, so the child can
    // exit only if its output is drained during the wait.
    auto process = ChildProcess::spawn(
        {"sh", "-c", "seq 1 20000; echo warning >&2; exit 3"}, {{}, false, ChildProcess::Errors::separate});
    ASSERT_TRUE(process);
    EXPECT_EQ(process->waitForExit(10s), 3);
    EXPECT_TRUE(process->hasLine("20000"));
    EXPECT_EQ(process->errorTranscript(), "warning\n");
    // The first line starting with "1999" is 1999 itself, well ahead of 19990. The next read
    // giving 2000 shows that waiting consumes the lines up to its match, whereas hasLine above
    // consumed nothing.
    EXPECT_EQ(process->waitForLine(LineMatch::startingWith("1999")), "1999");
    EXPECT_EQ(process->readLine(), "2000");
}

TEST(ChildProcessTest, EnvironmentIsSetAndRemovedAndInputReachesTheChild) {
    ::setenv("PAVLUNE_HARNESS_REMOVED", "inherited", 1);
    auto process = ChildProcess::spawn(
        {"sh", "-c", "echo \"${PAVLUNE_HARNESS_SET}-${PAVLUNE_HARNESS_REMOVED:-gone}\"; read line; echo \"got $line\""},
        {{{"PAVLUNE_HARNESS_SET", "set"}, {"PAVLUNE_HARNESS_REMOVED", std::nullopt}}, true});
    ::unsetenv("PAVLUNE_HARNESS_REMOVED");
    // The variable is cleared before this assertion because a fatal failure returns at once and
    // would leave it set for later tests.
    ASSERT_TRUE(process);
    EXPECT_EQ(process->readLine(), "set-gone");
    ASSERT_TRUE(process->writeLine("hello"));
    EXPECT_EQ(process->readLine(), "got hello");
    EXPECT_EQ(process->waitForExit(), 0);
    EXPECT_EQ(process->readLine(0ms), std::nullopt) << "end of output";
}

struct StopCase {
    const char* name;
    const char* script;
    int endingSignal;
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class ChildProcessStopTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(ChildProcessStopTest, StopEndsTheChildPolitelyOrByForce) {
    auto process = ChildProcess::spawn({"sh", "-c", GetParam().script});
    ASSERT_TRUE(process);
    // The script prints this after setting its trap. Stopping sooner could hit the shell while
    // SIGTERM still ends it, and the forced case would fail.
    ASSERT_TRUE(process->waitForLine("started"));
    process->stop(500ms);
    ASSERT_FALSE(process->running());
    const int status = *process->waitStatus();
    // WTERMSIG means something only for a child ended by a signal, so this has to hold first.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), GetParam().endingSignal);
    EXPECT_EQ(process->waitForExit(0ms), std::nullopt) << "a signal is no exit code";
    EXPECT_FALSE(process->signal(SIGTERM)) << "an ended child is never signalled again";
}

// exec puts sleep in the shell's place, so the signal reaches sleep itself. An ignored signal
// stays ignored across exec, which is why the second case outlasts the 500 ms and ends by SIGKILL.
INSTANTIATE_TEST_SUITE_P(Children, ChildProcessStopTest,
                         ::testing::Values(StopCase{"Polite", "echo started; exec sleep 60", SIGTERM},
                                           StopCase{"IgnoresTerm", "trap '' TERM; echo started; exec sleep 60",
                                                    SIGKILL}),
                         [](const auto& info) { return std::string(info.param.name); });

// spawn still returns a process here; the failure shows only in the exit status, 127 as shells use
// for a command not found.
TEST(ChildProcessTest, AProgramThatCannotBeRunEndsWithStatus127) {
    auto process = ChildProcess::spawn({"/nonexistent/program"});
    ASSERT_TRUE(process);
    EXPECT_EQ(process->waitForExit(), 127);
}

}  // namespace
}  // namespace pavlune::test
