// /proc parsing, liveness probes and launch dates of the Linux process table.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/posix/LinuxProcessTable.h"

namespace pavlune::platform::posix {
namespace {

// Tests the process table in two ways: the text parsers get literal /proc contents, while probes,
// launch dates and signals run against real processes. Children are forked for this and stay
// paused until a signal ends them. A child has to be reaped before a test may expect its pid to be
// gone, because a zombie still occupies it. The start time tells a process apart from a later one
// with the same pid.
TEST(LinuxProcessTableTest, StartTicksSurviveHostileCommandNames) {
    // Fields after the name: state(3) ... starttime(22).
    const std::string tail = " S 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 424242 23 24\n";
    // The numbers in tail equal their field positions, so a read that is off by one would give 21
    // or 23 and not 424242. In the third row, counting from the first ')' would make S the 22nd
    // field, so the parser has to go by the last one.
    struct Case {
        std::string line;
        std::optional<unsigned long long> expected;
    } cases[] = {
        {"123 (bash)" + tail, 424242},
        {"123 (a b) c)" + tail, 424242},       // spaces and a ')' inside the name
        {"123 (x) 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22)" + tail, 424242},  // fake fields in the name
        {"123 (short) S 1 2 3\n", std::nullopt},
        {"no parenthesis at all", std::nullopt},
        {"123 (bad) S 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 notanumber 23\n", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(LinuxProcessTable::startTicks(c.line), c.expected) << c.line;
}

TEST(LinuxProcessTableTest, BootTimeLine) {
    EXPECT_EQ(LinuxProcessTable::bootTime("cpu  1 2 3\nintr 5\nbtime 1700000000\nprocesses 9\n"), 1700000000);
    // The key must match as a whole word: btimex begins with btime but is another entry.
    EXPECT_EQ(LinuxProcessTable::bootTime("cpu 1\nbtimex 5\n"), std::nullopt);
    EXPECT_EQ(LinuxProcessTable::bootTime(""), std::nullopt);
}

TEST(LinuxProcessTableTest, ProbeListAndPathOfLiveAndDeadProcesses) {
    LinuxProcessTable table;
    // An empty result means the process is alive. Otherwise probe() returns the errno value, such
    // as ESRCH further down.
    EXPECT_EQ(table.probe(::getpid()), std::nullopt);
    auto pids = table.listPids();
    EXPECT_NE(std::find(pids.begin(), pids.end(), ::getpid()), pids.end());
    auto self = table.executablePath(::getpid());
    ASSERT_TRUE(self);
    EXPECT_NE(self->find("pavlune_tests_platform"), std::string::npos);

    // Non-positive pids would address process groups: refused, never passed to kill().
    for (pid_t pid : {0, -1}) {
        EXPECT_EQ(table.probe(pid), EINVAL);
        EXPECT_FALSE(table.executablePath(pid));
        EXPECT_FALSE(LinuxProcessTable::launchDate(pid));
    }

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must never return from this block, or it would go on running the remaining tests
    // as a second process.
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    auto launched = LinuxProcessTable::launchDate(child);
    ASSERT_TRUE(launched);
    EXPECT_EQ(LinuxProcessTable::launchDate(child), launched);  // stable: it identifies the process
    // Start times are counted in clock ticks, so parent and child can share the same value. Hence
    // "not earlier" and not "later".
    EXPECT_GE(*launched, *LinuxProcessTable::launchDate(::getpid()));
    EXPECT_TRUE(table.terminate(child));
    int status = 0;
    // Reaping comes before the next checks: until waitpid() collects the child, its pid still
    // exists and ESRCH would not be returned.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_EQ(table.probe(child), ESRCH);
    EXPECT_FALSE(table.terminate(child));
    EXPECT_FALSE(LinuxProcessTable::launchDate(child));
}

// A child that waits for a signal, reaped by the destructor.
class PausedChild {
public:
    explicit PausedChild(const char* program = nullptr) {
        pid = ::fork();
        if (pid == 0) {
            // The copy of sleep used below gets 1000 as its seconds. When execl() succeeds it does
            // not return; when it fails, the child falls through to pause() and still waits for a
            // signal.
            if (program) ::execl(program, program, "1000", static_cast<char*>(nullptr));
            ::pause();
            ::_exit(0);
        }
    }
    ~PausedChild() {
        // Once reaped, the pid may belong to another process and must not be signalled. The check
        // for a positive pid covers a failed fork, where kill(-1) would reach every process this
        // user may signal.
        if (pid > 0 && !reaped) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // Blocks until the child ends, so a signal has to be sent first. The returned status tells how
    // it died.
    int reap() {
        int status = 0;
        ::waitpid(pid, &status, 0);
        reaped = true;
        return status;
    }
    pid_t pid = -1;
    bool reaped = false;
};

TEST(LinuxProcessTableTest, StartTimeGuardsTheSignalAgainstAReusedPid) {
    LinuxProcessTable table;
    EXPECT_EQ(table.ownPid(), ::getpid());
    PausedChild child;
    ASSERT_GT(child.pid, 0);
    auto started = table.startTime(child.pid);
    ASSERT_TRUE(started);
    EXPECT_GE(*started, *table.startTime(::getpid()));
    // Another start time: the pid names a different process, nothing is sent.
    EXPECT_FALSE(table.terminate(child.pid, *started + 1));
    // The child must still be alive after the refused call, which shows that the mismatch stopped
    // the signal and did not merely change the return value.
    EXPECT_EQ(table.probe(child.pid), std::nullopt);
    EXPECT_TRUE(table.terminate(child.pid, *started));
    int status = child.reap();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_FALSE(table.startTime(child.pid));
    EXPECT_FALSE(table.terminate(child.pid, *started));
    EXPECT_FALSE(table.terminate(0, 0));
    EXPECT_FALSE(table.terminate(-1, 0));
}

TEST(LinuxProcessTableTest, ReplacedExecutableKeepsItsPath) {
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/pavlune-exe-XXXXXX";
    const fs::path folder = ::mkdtemp(pattern);
    // No password manager's name: the end-to-end tests search the machine's process names for those.
    const fs::path copy = folder / "upgraded-tool";
    fs::copy_file("/bin/sleep", copy);
    fs::permissions(copy, fs::perms::owner_all);
    {
        // The inner scope ends the child before its folder is removed.
        PausedChild child(copy.c_str());
        ASSERT_GT(child.pid, 0);
        LinuxProcessTable table;
        // Until execl() takes effect, the child still shows the test program's path. The loop
        // waits at most 200 times 5 ms, about one second, for the change.
        for (int i = 0; i < 200 && table.executablePath(child.pid) != copy.string(); ++i) ::usleep(5000);
        EXPECT_EQ(table.executablePath(child.pid), copy.string());
        fs::remove(copy);  // as an upgrade replaces the file under a running program
        // Once the file is unlinked, Linux appends " (deleted)" to the link in /proc. The table
        // has to return the plain path all the same.
        EXPECT_EQ(table.executablePath(child.pid), copy.string());
    }
    fs::remove_all(folder);
}

}  // namespace
}  // namespace pavlune::platform::posix
