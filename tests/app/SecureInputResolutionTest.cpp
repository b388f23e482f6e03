// The delegate's Secure Input side: notifications per episode, the information alert, and quitting the holder with its waits.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "settings/L10n.h"
#include "settings/Settings.h"
#include "switcher/KeyboardEventHandler.h"
#include "support/SimFixture.h"
#include "support/SimPanel.h"

namespace pavlune {
namespace {

// Runs an AppDelegate on simulated desktop services and follows a stuck Secure Input episode from
// detection to its outcome. Usually runHolder gives a fake application the keyboard, launch starts
// the delegate, and getStuck brings on the stuck state. A test then answers the notification or
// chooses quit in the information alert, upon which the delegate asks the holder to quit, sends
// SIGTERM if that does not help, and reports in a final alert. Waits pass by advancing the
// simulated scheduler, not by sleeping. The holder's pid together with its start time decides
// whether it may be signalled.
constexpr pid_t holderPid = 4242;
constexpr const char* quitLine = "[Pavlune] セキュア入力の保持元を終了します: KeePassXC (pid=4242)";

class SecureInputResolutionTest : public test::SimFixture {
protected:
    // Ends the delegate while the fixture's desktop still exists. The check is for tests that have
    // already dropped it themselves.
    void TearDown() override {
        if (delegate) delegate->applicationWillTerminate();
        delegate.reset();
    }
    // The bundle path is set before the delegate starts, because it decides whether notifications
    // are used: the default .app path gets them, a plain build folder does not.
    void launch(const std::string& bundlePath = "/opt/Pavlune.app") {
        desktop.mainBundle->bundlePath = bundlePath;
        AppDelegate::Parts parts;
        parts.panel = std::make_shared<test::SimPanel>();
        delegate = AppDelegate::create(std::move(parts));
        delegate->applicationDidFinishLaunching({"pavlune"});
    }
    // KeePassXC with a window, holding the keyboard; it lets go when its process ends.
    platform::sim::SimApplicationRef runHolder() {
        holder = desktop.workspace->makeApp(holderPid, "KeePassXC");
        holder->path = "/usr/bin/keepassxc";
        desktop.workspace->add(holder);
        // The grab is a setting of its own, not tied to the process. It stays on after the holder
        // exits until watchHolder or the test switches it off.
        desktop.secureInput->enabled = true;
        desktop.secureInput->holder = holderPid;
        return holder;
    }
    // The switch is set before the watch starts, since a poll that finds it false ends the watch.
    void releaseGrabWhenHolderExits() {
        releaseOnExit = true;
        watchHolder();
    }
    // Polls every 0.05 s of simulated time by posting itself again. It ends when releaseOnExit is
    // cleared, or when the pid has no executable path any more, in which case it releases the grab
    // first.
    void watchHolder() {
        desktop.scheduler->postAfter(0.05, [this] {
            if (!releaseOnExit) return;
            if (!desktop.processes->executablePath(holderPid)) {
                desktop.secureInput->enabled = false;
                return;
            }
            watchHolder();
        });
    }
    // Stuck through a blocked attempt, 10 s after launch.
    void getStuck() {
        // Reports the blocked attempt before the wait, so that the 10 s that follow count with it.
        KeyboardEventHandler::shared()->onCmdReleasedWithoutKey();
        desktop.scheduler->advance(10.0);
        ASSERT_TRUE(delegate->isSecureInputStuck);
    }
    // Runs until the next alert is shown; the time it took.
    std::optional<double> untilAlert(double limit = 30.0) {
        // Alerts shown before the call do not count, so the information alert that quitFromMenu
        // opens is not mistaken for the outcome. The clock moves in steps of 0.01 s, which is also
        // the precision of the result. Nothing comes back if limit passes without a new alert.
        const auto before = desktop.alerts->shown.size();
        const double start = desktop.scheduler->now();
        while (desktop.scheduler->now() - start < limit) {
            desktop.scheduler->advance(0.01);
            if (desktop.alerts->shown.size() > before) return desktop.scheduler->now() - start;
        }
        return std::nullopt;
    }
    // Needs at least one alert shown, since back must not be called on an empty vector.
    const platform::Alert& lastAlert() { return desktop.alerts->shown.back(); }
    platform::sim::SimStatusItem& tray() { return *desktop.statusBar->items.at(0); }
    // Chooses "quit" in the information alert opened from the menu's first item.
    void quitFromMenu() {
        // Queued before the selection, because the alert opens and is answered while the menu
        // item's action runs. Answers are button positions: 0 is the quit, 1 is "Close".
        desktop.alerts->answers.push_back(0);
        ASSERT_TRUE(tray().select(tray().titles().front()));
    }

    std::shared_ptr<AppDelegate> delegate;
    platform::sim::SimApplicationRef holder;
    // Read at every poll, so clearing it stops a running watch at its next turn.
    bool releaseOnExit = false;
};

TEST_F(SecureInputResolutionTest, OutsideABundleLogsOnceAndNeverNotifiesWhileTheTrayStillWarns) {
    runHolder();
    launch("/home/me/src/pavlune/build");
    EXPECT_EQ(desktop.log->count("[Pavlune] .appバンドル外実行のため通知機能を無効化（メニューバー⚠️警告のみ動作）"), 1u);
    getStuck();
    EXPECT_EQ(tray().icon, platform::StatusIcon::warning);
    EXPECT_EQ(tray().titles().front(), "⚠️ セキュア入力が有効・原因: KeePassXC（Cmd+Tab無効）");
    // Inside a bundle a language change registers the category again. Here it must not, nor may it
    // log the disabled line a second time.
    Settings::shared().setLanguage("en");
    EXPECT_TRUE(desktop.notifications->posted.empty());
    EXPECT_EQ(desktop.notifications->authorizationRequests, 0);
    EXPECT_EQ(desktop.notifications->categoryRegistrations, 0);
    EXPECT_EQ(desktop.log->count("通知機能を無効化"), 1u);
}

TEST_F(SecureInputResolutionTest, BundleRegistersTheActionAndPostsOneNotificationPerEpisode) {
    runHolder();
    launch();
    EXPECT_EQ(desktop.notifications->authorizationRequests, 1);
    ASSERT_TRUE(desktop.notifications->category);
    EXPECT_EQ(desktop.notifications->category->identifier, "secure-input-stuck");
    EXPECT_EQ(desktop.notifications->category->actionIdentifier, "secure-input-resolve");
    EXPECT_EQ(desktop.notifications->category->actionTitle, "原因アプリを終了して解除");

    getStuck();
    // Another 200 s in the same episode must not bring a second notification.
    desktop.scheduler->advance(200.0);
    ASSERT_EQ(desktop.notifications->posted.size(), 1u);
    const auto& first = desktop.notifications->posted[0];
    EXPECT_EQ(first.identifier, "secure-input-stuck");
    EXPECT_EQ(first.title, "KeePassXC が Cmd+Tab を止めています");
    EXPECT_EQ(first.categoryIdentifier, "secure-input-stuck");

    // Released: nothing posted or withdrawn. Stuck again: one more.
    desktop.secureInput->enabled = false;
    // Long enough for the monitor's next poll to see the release, which closes the episode and
    // makes room for a new notification.
    desktop.scheduler->advance(5.0);
    EXPECT_FALSE(delegate->isSecureInputStuck);
    EXPECT_EQ(desktop.notifications->posted.size(), 1u);
    desktop.secureInput->enabled = true;
    // No further blocked attempt is reported here; the second episode still becomes stuck within
    // these 100 s.
    desktop.scheduler->advance(100.0);
    EXPECT_EQ(desktop.notifications->posted.size(), 2u);
}

TEST_F(SecureInputResolutionTest, OnlyAKnownPasswordManagerGetsTheAction) {
    struct Case {
        const char* name;
        std::optional<std::string> holderPath;  // nothing: no holder can be named
        std::string title;
        bool hasAction;
    } cases[] = {
        {"password manager", "/usr/bin/keepassxc", "Holder が Cmd+Tab を止めています", true},
        {"a browser", "/usr/lib/firefox/firefox", "Holder が Cmd+Tab を止めています", false},
        {"nobody", std::nullopt, "Cmd+Tab が一時的に無効です", false},
    };
    launch();
    for (const auto& c : cases) {
        desktop.notifications->posted.clear();
        std::optional<SecureInputCulprit> culprit;
        // The culprit is built by hand and hasAction is passed in as one of its members, so the
        // search for a holder takes no part in this test.
        if (c.holderPath) culprit = SecureInputCulprit{99, "Holder", *c.holderPath, c.hasAction, 0};
        delegate->postSecureInputNotification(culprit);
        ASSERT_EQ(desktop.notifications->posted.size(), 1u) << c.name;
        const auto& posted = desktop.notifications->posted[0];
        EXPECT_EQ(posted.title, c.title) << c.name;
        EXPECT_EQ(posted.body, L10n::secureInputMessage(c.holderPath ? std::optional<std::string>("Holder") : std::nullopt))
            << c.name;
        // The category is what brings the quit action with it, so a browser or an unnamed holder
        // has to get a notification without one.
        EXPECT_EQ(posted.categoryIdentifier.has_value(), c.hasAction) << c.name;
    }
}

TEST_F(SecureInputResolutionTest, LanguageChangeReregistersTheActionTitle) {
    launch();
    Settings::shared().setLanguage("en");
    // One registration comes from the launch, the other from the language change.
    EXPECT_EQ(desktop.notifications->categoryRegistrations, 2);
    EXPECT_EQ(desktop.notifications->category->actionTitle, "Quit the responsible app");
}

TEST_F(SecureInputResolutionTest, ClickOnTheBodyDoesNothing) {
    runHolder();
    launch();
    getStuck();
    desktop.notifications->respond("default");
    // Long enough for a quit or a delayed SIGTERM to show up, had the click started one.
    desktop.scheduler->advance(30.0);
    EXPECT_TRUE(desktop.alerts->shown.empty());
    EXPECT_EQ(holder->terminations, 0);
    EXPECT_EQ(desktop.log->count("保持元を終了"), 0u);
}

TEST_F(SecureInputResolutionTest, ActionQuitsTheHolderFoundNowAndEndsInTheSuccessAlert) {
    runHolder();
    releaseGrabWhenHolderExits();
    launch();
    getStuck();
    desktop.notifications->respond("secure-input-resolve");
    // The action skips the information alert, so the first alert to appear is already the outcome.
    auto took = untilAlert();
    ASSERT_TRUE(took);
    EXPECT_EQ(holder->terminations, 1);
    // Lists only the pids that were sent SIGTERM. The polite request is counted in the holder's
    // own terminations.
    EXPECT_TRUE(desktop.processes->terminated.empty());
    EXPECT_EQ(desktop.log->count(quitLine), 1u);
    EXPECT_EQ(lastAlert().messageText, "Cmd+Tab が使えるようになりました");
    EXPECT_EQ(lastAlert().informativeText, "KeePassXC を終了し、セキュアキー入力を解除しました。");
    EXPECT_EQ(lastAlert().style, platform::AlertStyle::informational);
    EXPECT_TRUE(lastAlert().buttons.empty());
    // The monitor notices the release at its next poll.
    desktop.scheduler->advance(5.0);
    EXPECT_FALSE(delegate->isSecureInputStuck);
    EXPECT_EQ(tray().icon, platform::StatusIcon::grid);
}

TEST_F(SecureInputResolutionTest, ActionWithNobodyToQuitShowsTheNotResolvedAlert) {
    launch();
    desktop.notifications->respond("secure-input-resolve");
    // The clock has not moved since the response: with no holder to wait for, the alert comes at
    // once.
    ASSERT_EQ(desktop.alerts->shown.size(), 1u);
    EXPECT_EQ(lastAlert().messageText, "解除できませんでした");
    EXPECT_EQ(lastAlert().informativeText, L10n::secureInputNotResolvedMessage());
    EXPECT_EQ(lastAlert().style, platform::AlertStyle::warning);
}

TEST_F(SecureInputResolutionTest, InformationAlertOffersTheQuitOnlyForAPasswordManager) {
    runHolder();
    launch();
    getStuck();
    desktop.alerts->answers.push_back(1);  // "Close"
    ASSERT_TRUE(tray().select(tray().titles().front()));
    ASSERT_EQ(desktop.alerts->shown.size(), 1u);
    EXPECT_EQ(lastAlert().messageText, "Cmd+Tab が一時的に無効です");
    EXPECT_EQ(lastAlert().informativeText, L10n::secureInputMessage(std::string("KeePassXC")));
    EXPECT_EQ(lastAlert().style, platform::AlertStyle::warning);
    EXPECT_EQ(lastAlert().buttons, (std::vector<std::string>{"KeePassXC を終了して解除", "閉じる"}));
    // Longer than the whole quit sequence, which takes under 7 s at most, so a quit begun in spite
    // of "Close" would be visible by now.
    desktop.scheduler->advance(20.0);
    EXPECT_EQ(holder->terminations, 0);

    // A browser's field: named, but only the default button.
    holder->path = "/usr/lib/firefox/firefox";
    holder->name = "Firefox";
    // No time passes between changing the holder and opening the alert, so the name has to be
    // looked up on opening and not taken from the last poll.
    tray().select(tray().titles().front());
    EXPECT_TRUE(lastAlert().buttons.empty());
    EXPECT_EQ(lastAlert().informativeText, L10n::secureInputMessage(std::string("Firefox")));
}

TEST_F(SecureInputResolutionTest, QuitPathsWithTheirWaits) {
    // The time windows add up the waits. A polite request gets 2 s before SIGTERM, and a holder
    // that refuses both is given up at 5 s, 3 s after the signal. If the holder exits but the grab
    // stays, the failure is reported after about 6 s. The upper bounds leave room for polling.
    struct Case {
        const char* name;
        bool quitsPolitely;
        bool survivesSigterm;
        bool releasesOnExit;
        bool expectSigterm;
        double alertAfterMin, alertAfterMax;  // seconds from the choice to the alert
        bool resolved;
    } cases[] = {
        {"polite quit", true, false, true, false, 0.0, 0.5, true},
        {"SIGTERM after 2 s", false, false, true, true, 2.0, 2.7, true},
        {"refuses both", false, true, true, true, 5.0, 5.7, false},
        {"exits but the grab stays", true, false, false, false, 6.0, 6.7, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desktop.alerts->shown.clear();
        desktop.processes->terminated.clear();
        desktop.processes->ignoresTerminate.clear();
        // The previous holder may still be running, as after "refuses both". Application and
        // process are both removed so that runHolder can set up the same pid afresh.
        desktop.workspace->remove(holderPid);
        desktop.processes->processes.erase(holderPid);
        runHolder();
        // Has to follow runHolder, which puts a new object in holder. The new object also counts
        // terminations from zero, so the 1 expected below belongs to this row alone.
        holder->quitsOnTerminate = c.quitsPolitely;
        if (c.survivesSigterm) desktop.processes->ignoresTerminate.insert(holderPid);
        releaseOnExit = c.releasesOnExit;
        if (c.releasesOnExit) watchHolder();
        // One delegate serves all the rows, which is why the log line is counted over the whole
        // loop at the end.
        if (!delegate) launch();
        if (!delegate->isSecureInputStuck) getStuck();

        quitFromMenu();
        auto took = untilAlert(20.0);
        ASSERT_TRUE(took);
        EXPECT_GE(*took, c.alertAfterMin);
        EXPECT_LE(*took, c.alertAfterMax);
        EXPECT_EQ(lastAlert().messageText, c.resolved ? L10n::secureInputResolvedTitle() : L10n::secureInputNotResolvedTitle());
        EXPECT_EQ(holder->terminations, 1);
        EXPECT_EQ(desktop.processes->terminated.size(), c.expectSigterm ? 1u : 0u);
        if (c.survivesSigterm) {
            EXPECT_TRUE(desktop.processes->executablePath(holderPid));
        }
        // Back to a stuck state with a live holder for the next case.
        releaseOnExit = false;
        desktop.secureInput->enabled = true;
        // The watch left over from "refuses both", whose holder never exits, finds releaseOnExit
        // cleared and ends during these 5 s. The monitor also gets time to see the grab again.
        desktop.scheduler->advance(5.0);
        if (!delegate->isSecureInputStuck) getStuck();
    }
    EXPECT_EQ(desktop.log->count(quitLine), 4u);
}

TEST_F(SecureInputResolutionTest, SigtermIsSentOnlyAfterThePoliteWait) {
    runHolder();
    holder->quitsOnTerminate = false;
    releaseGrabWhenHolderExits();
    launch();
    getStuck();
    quitFromMenu();
    // Tests both sides of the 2 s limit: nothing has been sent at 1.9 s, and one signal is out by
    // 1.9 + 0.4 = 2.3 s.
    desktop.scheduler->advance(1.9);
    EXPECT_TRUE(desktop.processes->terminated.empty());
    desktop.scheduler->advance(0.4);
    EXPECT_EQ(desktop.processes->terminated, (std::vector<pid_t>{holderPid}));
}

TEST_F(SecureInputResolutionTest, ReusedPidIsNeverSignalled) {
    runHolder();
    launch();
    getStuck();
    // The holder is gone and a new process took its pid before the user chose to quit it.
    desktop.processes->startTimes[holderPid] = 777;
    desktop.alerts->answers.push_back(0);
    delegate->resolveSecureInput(*delegate->secureInputCulprit);
    desktop.scheduler->advance(20.0);
    ASSERT_EQ(desktop.alerts->shown.size(), 1u);
    // The grab is still on and nobody may be quit, so the outcome is the failure alert.
    EXPECT_EQ(lastAlert().messageText, "解除できませんでした");
    EXPECT_EQ(holder->terminations, 0);
    EXPECT_TRUE(desktop.processes->terminated.empty());
    EXPECT_EQ(desktop.log->count("保持元を終了"), 0u);
}

TEST_F(SecureInputResolutionTest, HolderGoneWhileTheAlertWasOpenIsResolvedOnceTheKeyboardIsFree) {
    struct Case {
        const char* name;
        bool pidReused;
    } cases[] = {{"no process under the pid", false}, {"another process under the pid", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desktop.alerts->shown.clear();
        // Removes the 777 a row may have left, so the holder starts with its usual identity.
        desktop.processes->startTimes.erase(holderPid);
        runHolder();
        if (!delegate) launch();
        if (!delegate->isSecureInputStuck) getStuck();
        // A copy, so it goes on describing the old holder whatever the delegate does with its own
        // culprit.
        const auto culprit = *delegate->secureInputCulprit;
        // The holder ends and lets go of the keyboard while the user reads the alert.
        desktop.workspace->remove(holderPid);
        if (c.pidReused) {
            desktop.processes->processes[holderPid] = "/usr/bin/bash";
            desktop.processes->startTimes[holderPid] = 777;
        }
        desktop.secureInput->enabled = false;
        delegate->resolveSecureInput(culprit);
        auto took = untilAlert();
        ASSERT_TRUE(took);
        // Well under the 2 s polite wait: a holder that is already gone is neither asked nor
        // waited for, and only the free keyboard has to be confirmed.
        EXPECT_LT(*took, 0.5);
        EXPECT_EQ(lastAlert().messageText, L10n::secureInputResolvedTitle());
        EXPECT_EQ(holder->terminations, 0);
        EXPECT_TRUE(desktop.processes->terminated.empty());
        desktop.secureInput->enabled = true;
        desktop.processes->processes.erase(holderPid);
    }
}

TEST_F(SecureInputResolutionTest, PidReusedDuringThePoliteWaitCountsAsExitedAndIsNotSignalled) {
    runHolder();
    holder->quitsOnTerminate = false;
    launch();
    getStuck();
    quitFromMenu();
    desktop.scheduler->advance(1.0);
    // Halfway through the 2 s wait the pid passes to another process. The old holder then counts
    // as exited, so no SIGTERM follows, and with the grab off as well the outcome is a success.
    desktop.processes->startTimes[holderPid] = 777;
    desktop.secureInput->enabled = false;
    auto took = untilAlert();
    ASSERT_TRUE(took);
    EXPECT_TRUE(desktop.processes->terminated.empty());
    EXPECT_EQ(lastAlert().messageText, L10n::secureInputResolvedTitle());
}

TEST_F(SecureInputResolutionTest, DelegateGoneBeforeTheOutcomeShowsNothing) {
    runHolder();
    releaseGrabWhenHolderExits();
    launch();
    getStuck();
    quitFromMenu();
    delegate->applicationWillTerminate();
    // Dropped while the quit is still under way. Work already queued runs during the next 20 s and
    // has to cope without the delegate.
    delegate.reset();
    desktop.scheduler->advance(20.0);
    EXPECT_TRUE(desktop.alerts->shown.size() == 1u);  // only the information alert
}

}  // namespace
}  // namespace pavlune
