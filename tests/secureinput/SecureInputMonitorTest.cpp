// The stuck-grab poll and the blocked-attempt re-check in virtual time: thresholds, single reports, the lock.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "secureinput/SecureInputMonitor.h"
#include "support/SimFixture.h"

namespace pavlune {
namespace {

struct Report {
    double at;
    bool isStuck;
    std::optional<SecureInputCulprit> culprit;
};

class SecureInputMonitorTest : public test::SimFixture {
protected:
    SecureInputMonitorTest() {
        monitor = SecureInputMonitor::create();
        monitor->onStuckChanged = [this](bool stuck, std::optional<SecureInputCulprit> culprit) {
            reports.push_back({desktop.scheduler->now(), stuck, std::move(culprit)});
        };
    }
    void grab(bool on) { desktop.secureInput->enabled = on; }
    void advanceTo(double t) { desktop.scheduler->advance(t - desktop.scheduler->now()); }
    // A running password manager that the last-resort scan names.
    void runKeePassXC() { desktop.processes->processes[4242] = "/usr/bin/keepassxc"; }
    std::size_t logged(const std::string& fragment) { return desktop.log->count(fragment); }

    std::shared_ptr<SecureInputMonitor> monitor;
    std::vector<Report> reports;
};

constexpr const char* stuckLine = "[Pavlune] セキュア入力スタック検知: Cmd+Tabが無効化されています（原因: ";
constexpr const char* blockedLine = "[Pavlune] Cmd+Tabがセキュア入力で届きませんでした（原因: ";
constexpr const char* releasedLine = "[Pavlune] セキュア入力スタック解消";

TEST_F(SecureInputMonitorTest, FixedIntervalsAndNoPollBeforeTheFirstPeriod) {
    EXPECT_EQ(monitor->stuckThreshold, 90.0);
    EXPECT_EQ(monitor->checkInterval, 5.0);
    EXPECT_EQ(monitor->blockedAttemptDelay, 10.0);
    monitor->start();
    // The start-up confirmation finds a grab that began before we watched.
    EXPECT_EQ(desktop.secureInput->confirmations, 1);
    desktop.scheduler->advance(4.9);
    EXPECT_EQ(desktop.secureInput->queries, 0);
    desktop.scheduler->advance(0.1);
    EXPECT_EQ(desktop.secureInput->queries, 1);
}

TEST_F(SecureInputMonitorTest, OnFor85SecondsThenOffReportsNothingAndRestartsTheCount) {
    monitor->start();
    grab(true);
    advanceTo(90.0);  // first seen at 5 s: 85 s on at the poll of 90 s
    EXPECT_EQ(monitor->enabledSince, 5.0);
    grab(false);
    advanceTo(95.0);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(monitor->enabledSince, std::nullopt);
    // A fresh stretch counts from its own first poll (100 s).
    grab(true);
    advanceTo(189.9);
    EXPECT_TRUE(reports.empty());
    advanceTo(190.0);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].at, 190.0);
}

TEST_F(SecureInputMonitorTest, ContinuousGrabReportsOnceAtTheFirstPollNinetySecondsAfterItWasSeen) {
    runKeePassXC();
    monitor->start();
    grab(true);
    desktop.scheduler->advance(94.9);
    EXPECT_TRUE(reports.empty());
    EXPECT_FALSE(monitor->isStuck);
    desktop.scheduler->advance(0.1);  // 95 s: 90 s after the poll at 5 s
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].isStuck);
    ASSERT_TRUE(reports[0].culprit);
    EXPECT_EQ(reports[0].culprit->displayName, "keepassxc");
    EXPECT_EQ(monitor->culprit, reports[0].culprit);
    EXPECT_EQ(logged(std::string(stuckLine) + "keepassxc）"), 1u);
    desktop.scheduler->advance(600.0);
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(SecureInputMonitorTest, NoIdentifiableHolderStillReportsStuckAsUnidentifiable) {
    monitor->start();
    grab(true);
    desktop.scheduler->advance(95.0);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].isStuck);
    EXPECT_EQ(reports[0].culprit, std::nullopt);
    EXPECT_EQ(logged(std::string(stuckLine) + "特定不可）"), 1u);
}

TEST_F(SecureInputMonitorTest, BlockedAttemptReportsTenSecondsLaterOnceAndNotAgainAtNinety) {
    runKeePassXC();
    monitor->start();
    grab(true);
    desktop.scheduler->advance(1.0);
    const int confirmationsBefore = desktop.secureInput->confirmations;
    // Several releases within the delay: one re-check only.
    for (int i = 0; i < 4; ++i) {
        monitor->reportBlockedAttempt();
        desktop.scheduler->advance(2.0);
    }
    EXPECT_TRUE(monitor->isBlockedAttemptPending);
    // The display is asked once, when the attempt is confirmed, never at each release.
    EXPECT_EQ(desktop.secureInput->confirmations, confirmationsBefore);
    advanceTo(10.9);
    EXPECT_TRUE(reports.empty());
    advanceTo(11.0);
    EXPECT_EQ(desktop.secureInput->confirmations, confirmationsBefore + 1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].at, 11.0);
    EXPECT_TRUE(reports[0].isStuck);
    EXPECT_FALSE(monitor->isBlockedAttemptPending);
    EXPECT_EQ(monitor->enabledSince, 5.0);  // the poll's stretch is kept
    EXPECT_EQ(logged(std::string(blockedLine) + "keepassxc）"), 1u);
    desktop.scheduler->advance(300.0);
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(logged(stuckLine), 0u);
    // Already stuck: a further release schedules nothing.
    monitor->reportBlockedAttempt();
    EXPECT_FALSE(monitor->isBlockedAttemptPending);
}

TEST_F(SecureInputMonitorTest, BlockedAttemptFromIdleStartsTheStretchAtTheConfirmation) {
    // No poll has seen the grab (the timer is not running): the confirmation sets the stretch.
    grab(true);
    desktop.scheduler->advance(3.0);
    monitor->reportBlockedAttempt();
    desktop.scheduler->advance(10.0);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(monitor->enabledSince, 13.0);
}

TEST_F(SecureInputMonitorTest, LoneTapsOfTheModifierWithoutAGrabNeverAskTheDisplay) {
    // Where a lone Super opens a menu, a grab of ours at each tap could make the menu's grab fail.
    monitor->start();
    const int confirmationsAtStart = desktop.secureInput->confirmations;
    for (int tap = 0; tap < 20; ++tap) {
        monitor->reportBlockedAttempt();
        EXPECT_FALSE(monitor->isBlockedAttemptPending);
        desktop.scheduler->advance(1.5);
    }
    desktop.scheduler->advance(200.0);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(desktop.secureInput->confirmations, confirmationsAtStart);
}

TEST_F(SecureInputMonitorTest, GrabEndingWithinTheDelayClearsThePendingFlagAndReportsNothing) {
    monitor->start();
    grab(true);
    monitor->reportBlockedAttempt();
    desktop.scheduler->advance(4.0);
    grab(false);
    desktop.scheduler->advance(6.0);
    EXPECT_FALSE(monitor->isBlockedAttemptPending);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(logged(blockedLine), 0u);
}

TEST_F(SecureInputMonitorTest, StuckThenReleasedReportsUnstuckOnceAndClearsTheCulprit) {
    runKeePassXC();
    monitor->start();
    grab(true);
    monitor->reportBlockedAttempt();
    desktop.scheduler->advance(10.0);
    ASSERT_TRUE(monitor->isStuck);
    grab(false);
    desktop.scheduler->advance(5.0);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_FALSE(reports[1].isStuck);
    EXPECT_EQ(reports[1].culprit, std::nullopt);
    EXPECT_EQ(monitor->culprit, std::nullopt);
    EXPECT_EQ(monitor->enabledSince, std::nullopt);
    EXPECT_EQ(logged(releasedLine), 1u);
    desktop.scheduler->advance(100.0);
    EXPECT_EQ(reports.size(), 2u);
}

TEST_F(SecureInputMonitorTest, CulpritIsNotRefreshedDuringAnEpisode) {
    runKeePassXC();
    monitor->start();
    grab(true);
    desktop.scheduler->advance(95.0);
    ASSERT_TRUE(monitor->culprit);
    desktop.processes->processes.erase(4242);
    desktop.processes->processes[77] = "/opt/Bitwarden/bitwarden";
    desktop.scheduler->advance(60.0);
    EXPECT_EQ(monitor->culprit->pid, 4242);
}

TEST_F(SecureInputMonitorTest, LockedScreenHoldsTheCountAndIgnoresBlockedAttempts) {
    monitor->start();
    grab(true);
    desktop.screenLock->locked = true;
    monitor->reportBlockedAttempt();
    EXPECT_FALSE(monitor->isBlockedAttemptPending);
    desktop.scheduler->advance(300.0);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(monitor->enabledSince, std::nullopt);

    // Locked while a re-check waits: the re-check reports nothing.
    desktop.screenLock->locked = false;
    monitor->reportBlockedAttempt();
    desktop.screenLock->locked = true;
    desktop.scheduler->advance(10.0);
    EXPECT_TRUE(reports.empty());

    // Unlocked with the grab still held: the count starts at the next poll.
    desktop.screenLock->locked = false;
    advanceTo(315.0);
    EXPECT_EQ(monitor->enabledSince, 315.0);
    advanceTo(404.9);
    EXPECT_TRUE(reports.empty());
    advanceTo(405.0);
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(SecureInputMonitorTest, LockQueryIsNotAskedWhileNoGrabIsSeen) {
    monitor->start();
    desktop.scheduler->advance(100.0);
    EXPECT_EQ(desktop.screenLock->queries, 0);
    EXPECT_EQ(desktop.secureInput->queries, 20);
}

TEST_F(SecureInputMonitorTest, StoppedOrReleasedMonitorRunsNothingMore) {
    monitor->start();
    grab(true);
    monitor->reportBlockedAttempt();
    monitor->timer->invalidate();
    monitor->timer.reset();
    const int queries = desktop.secureInput->queries;
    monitor.reset();  // the pending re-check holds it weakly
    desktop.scheduler->advance(200.0);
    EXPECT_EQ(desktop.secureInput->queries, queries);
    EXPECT_TRUE(reports.empty());
}

}  // namespace
}  // namespace pavlune
