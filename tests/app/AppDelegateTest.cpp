// The delegate's launch and termination order, the --login short cut, menu actions and language changes.
#include <gtest/gtest.h>

#include <algorithm>

#include "BuildConfig.h"
#include "app/AppDelegate.h"
#include "settings/L10n.h"
#include "settings/Settings.h"
#include "support/SimFixture.h"
#include "support/SimPanel.h"
#include "update/UpdateChecker.h"

namespace pavlune {
namespace {

// Drives the application delegate through launch, menu choices, settings changes and quit against
// a simulated desktop. A test sets the desktop's state, builds the delegate through the fixture,
// launches it, then moves the scheduler's clock by hand and reads the tray, log, alerts and
// notifications. The tray item exists only after a full launch, so tray() is usable from then on.
// Quitting comes back into the fixture, which runs the termination sequence in place of ending the
// process and records that it did, so that the teardown does not run it a second time.
class CountingWindow : public AppDelegate::Window {
public:
    void showWindow() override { ++shows; }
    int shows = 0;
};

class AppDelegateTest : public test::SimFixture {
protected:
    // The callbacks capture the fixture and reach the delegate through its member, not through a
    // local, so the member has to be set before a quit can arrive. A second call replaces the
    // delegate, as the relaunch test does.
    std::shared_ptr<AppDelegate> makeDelegate() {
        AppDelegate::Parts parts;
        parts.panel = panel;
        parts.makeSettingsWindow = [this] {
            ++windowsMade;
            window = std::make_shared<CountingWindow>();
            return window;
        };
        // The flag goes up before the sequence runs; TearDown reads it and leaves a delegate alone
        // that has already been through its termination.
        parts.terminateApplication = [this] {
            terminateRequested = true;
            delegate->applicationWillTerminate();
        };
        parts.printLine = [this](const std::string& line) { printed.push_back(line); };
        delegate = AppDelegate::create(std::move(parts));
        return delegate;
    }
    // A test that ended without quitting still gets the termination sequence here, before the
    // delegate is released. The null check covers a test that made no delegate.
    void TearDown() override {
        if (delegate && !terminateRequested) delegate->applicationWillTerminate();
        delegate.reset();
    }
    // Gives the position of the first exact match, or the number of lines when there is none. A
    // missing line therefore sorts after all present ones, which the order test relies on.
    std::size_t indexOf(const std::string& line) const {
        auto lines = desktop.log->lines();
        return static_cast<std::size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
    }
    // at(0) throws when no status item was made, so a call before the launch fails the test
    // instead of reading past the end.
    platform::sim::SimStatusItem& tray() { return *desktop.statusBar->items.at(0); }

    std::shared_ptr<test::SimPanel> panel = std::make_shared<test::SimPanel>();
    std::shared_ptr<AppDelegate> delegate;
    std::shared_ptr<CountingWindow> window;
    int windowsMade = 0;
    bool terminateRequested = false;
    std::vector<std::string> printed;
};

TEST_F(AppDelegateTest, LaunchRunsInOrderWithTheSwitcherLinesInBetween) {
    desktop.mainBundle->bundlePath = "/home/me/src/pavlune/build";
    EXPECT_EQ(makeDelegate()->applicationDidFinishLaunching({"pavlune"}), std::nullopt);
    const auto launched = indexOf("[Pavlune] applicationDidFinishLaunching");
    const auto menu = indexOf("[Pavlune] メニューバーアイコン設定完了");
    const auto permission = indexOf("[Pavlune] アクセシビリティ権限チェック: 許可済み");
    const auto tap = indexOf("CGEventTap開始: Cmd+Tab傍受を有効化");
    const auto done = indexOf("[Pavlune] 起動完了");
    const auto noUpdates = indexOf("[Pavlune] .appバンドル外実行のため自動更新チェックを無効化");
    const auto end = desktop.log->lines().size();
    // With the last line proven present, the strict chain below proves the others too: a missing
    // one would have the index end, which is not less than the index of its successor.
    ASSERT_LT(noUpdates, end);
    EXPECT_LT(launched, menu);
    EXPECT_LT(menu, permission);
    EXPECT_LT(permission, tap);
    EXPECT_LT(tap, done);
    EXPECT_LT(done, noUpdates);
    EXPECT_EQ(tray().titles(), (std::vector<std::string>{"Pavlune について", "設定...", "アップデートを確認...", "-",
                                                          "終了"}));
}

TEST_F(AppDelegateTest, BundleRunChecksForUpdatesSilentlyThreeSecondsLater) {
    desktop.mainBundle->bundlePath = "/opt/Pavlune.app";
    // The checker is a shared object, so the test compares with the count found here and does not
    // assume that it starts at zero.
    const int before = UpdateChecker::shared().checksRequested();
    makeDelegate()->applicationDidFinishLaunching({"pavlune"});
    // Checks both sides of the delay: nothing at 2.9 seconds, one request once the clock reaches
    // 3.0.
    desktop.scheduler->advance(2.9);
    EXPECT_EQ(UpdateChecker::shared().checksRequested(), before);
    desktop.scheduler->advance(0.1);
    EXPECT_EQ(UpdateChecker::shared().checksRequested(), before + 1);
    EXPECT_EQ(desktop.log->count(".appバンドル外実行"), 0u);
}

TEST_F(AppDelegateTest, LoginSwitchEndsTheLaunchBeforeAnythingShows) {
    desktop.loginItems->currentStatus = platform::LoginItemStatus::enabled;
    auto status = makeDelegate()->applicationDidFinishLaunching({"pavlune", "--login", "status"});
    // A value returned from the launch is an exit status; std::nullopt, as in the order test,
    // means that the application keeps running.
    EXPECT_EQ(status, 0);
    EXPECT_EQ(printed, (std::vector<std::string>{"登録済み（ログイン時に起動します）"}));
    EXPECT_TRUE(desktop.statusBar->items.empty());
    EXPECT_EQ(desktop.eventTaps->creationAttempts(), 0u);
    EXPECT_EQ(desktop.log->count("applicationDidFinishLaunching"), 0u);
}

TEST_F(AppDelegateTest, LanguageChangeRebuildsTheMenuAtOnce) {
    makeDelegate()->applicationDidFinishLaunching({"pavlune"});
    Settings::shared().setLanguage("en");
    // The clock is not advanced after the language change, so the new titles must be in place by
    // the time setLanguage returns.
    EXPECT_EQ(tray().titles(), (std::vector<std::string>{"About Pavlune", "Settings...", "Check for Updates...", "-",
                                                          "Quit"}));
    // Indexes count the separator: 0 is About, 1 Settings, 2 the update check, 3 the separator and
    // 4 Quit.
    EXPECT_EQ(tray().menu[1].keyEquivalent, ",");
    EXPECT_EQ(tray().menu[4].keyEquivalent, "q");
}

TEST_F(AppDelegateTest, StuckReportSwitchesIconTooltipAndFirstItem) {
    makeDelegate()->applicationDidFinishLaunching({"pavlune"});
    // Calls the monitor's callback directly, so only the delegate's reaction is tested, without
    // the polling that normally leads up to a report.
    delegate->secureInputMonitor->onStuckChanged(true, SecureInputCulprit{42, "KeePassXC", "/usr/bin/keepassxc", true, std::nullopt});
    EXPECT_EQ(tray().icon, platform::StatusIcon::warning);
    EXPECT_EQ(tray().toolTip, "Cmd+Tab が一時的に無効です");
    EXPECT_EQ(tray().titles().front(), "⚠️ セキュア入力が有効・原因: KeePassXC（Cmd+Tab無効）");
    delegate->secureInputMonitor->onStuckChanged(false, std::nullopt);
    EXPECT_EQ(tray().icon, platform::StatusIcon::grid);
    EXPECT_EQ(tray().toolTip, "");
    EXPECT_EQ(tray().titles().front(), "Pavlune について");
}

TEST_F(AppDelegateTest, CommandReleasedWithoutKeyIsHandedToTheMonitor) {
    makeDelegate()->applicationDidFinishLaunching({"pavlune"});
    // Secure input has to be on before the key callback runs, since the expected result is an
    // attempt noted as blocked.
    desktop.secureInput->enabled = true;
    KeyboardEventHandler::shared()->onCmdReleasedWithoutKey();
    EXPECT_TRUE(delegate->secureInputMonitor->isBlockedAttemptPending);
}

TEST_F(AppDelegateTest, PolledEpisodeWarnsInTheTrayWithoutANameAndClearsWhenReleased) {
    desktop.mainBundle->bundlePath = "/opt/Pavlune.app";
    makeDelegate()->applicationDidFinishLaunching({"pavlune"});
    desktop.secureInput->enabled = true;
    // The clock stops one second short of the limit first: at 94 seconds the tray is still normal,
    // at 95 the episode counts as stuck.
    desktop.scheduler->advance(94.0);
    EXPECT_EQ(tray().icon, platform::StatusIcon::grid);
    desktop.scheduler->advance(1.0);
    EXPECT_TRUE(delegate->isSecureInputStuck);
    EXPECT_EQ(delegate->secureInputCulprit, std::nullopt);
    EXPECT_EQ(tray().icon, platform::StatusIcon::warning);
    EXPECT_EQ(tray().toolTip, "Cmd+Tab が一時的に無効です");
    // The warning and its own separator are put in front of the usual five entries, which makes
    // seven and moves the usual indexes up by two.
    EXPECT_EQ(tray().titles(), (std::vector<std::string>{"⚠️ セキュア入力が有効（Cmd+Tab無効）", "-", "Pavlune について",
                                                          "設定...", "アップデートを確認...", "-", "終了"}));
    // The language follows at once, the warning stays.
    Settings::shared().setLanguage("en");
    EXPECT_EQ(tray().titles().front(), "⚠️ Secure Input active (Cmd+Tab disabled)");
    // One notification for the whole episode: the language change redraws the menu but posts
    // nothing, and the title keeps the language it was posted in.
    ASSERT_EQ(desktop.notifications->posted.size(), 1u);
    EXPECT_EQ(desktop.notifications->posted[0].title, "Cmd+Tab が一時的に無効です");
    EXPECT_FALSE(desktop.notifications->posted[0].categoryIdentifier);

    desktop.secureInput->enabled = false;
    // Five seconds are enough for the release to be noticed. It clears icon, tooltip and menu
    // item, and the count below stays at one because the end of an episode is not announced.
    desktop.scheduler->advance(5.0);
    EXPECT_FALSE(delegate->isSecureInputStuck);
    EXPECT_EQ(tray().icon, platform::StatusIcon::grid);
    EXPECT_EQ(tray().toolTip, "");
    EXPECT_EQ(tray().titles().front(), "About Pavlune");
    EXPECT_EQ(desktop.notifications->posted.size(), 1u);
}

// Where no tray shows the icon, an installed Pavlune says once, on its first run, that it runs and how to reach
// its settings; a hotkey another program holds is told as a notification, once per combination and launch. With
// a tray, or from a build folder (no notifications there), none of it.
struct TraylessCase {
    // Also becomes the suffix of the generated test name, so it must be unique and made of letters
    // and digits only.
    const char* what;
    const char* bundle;
    bool tray;
    bool notified;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TraylessCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const TraylessCase& c, std::ostream* out) { *out << c.what; }

class TraylessLaunchTest : public AppDelegateTest, public ::testing::WithParamInterface<TraylessCase> {};

TEST_P(TraylessLaunchTest, TheFirstRunSaysHowToReachTheSettingsAndATakenHotkeyIsNotified) {
    desktop.mainBundle->bundlePath = GetParam().bundle;
    desktop.statusBar->trayAvailable = GetParam().tray;
    // Answers the same for as long as the test runs, so the combination stays held through all
    // retries and through the second launch.
    desktop.eventTaps->hotkeyHeldElsewhere = [] { return std::optional<std::string>("Super+Tab"); };
    makeDelegate()->applicationDidFinishLaunching({"pavlune"});
    // The retries that follow find the same combination held.
    desktop.scheduler->advance(10.0);
    // Kept as a reference, so that after the relaunch it also shows the new entries: the size goes
    // from 2 to 3 and does not start again.
    const auto& posted = desktop.notifications->posted;
    if (!GetParam().notified) {
        // The streamed text is evaluated only when the expectation fails, and then the list has an
        // entry, so front() is not called on an empty one.
        EXPECT_TRUE(posted.empty()) << posted.front().title;
        return;
    }
    // Two in spite of ten seconds of retries: the first-run notice, then one for the held
    // combination. The order matters for the indexes below.
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].title, "Pavlune は動作中です");
    EXPECT_NE(posted[0].body.find("Super を押したまま Tab"), std::string::npos) << posted[0].body;
    EXPECT_EQ(posted[1].title, L10n::hotkeyTakenTitle("Super+Tab"));

    // The next launch has shown its notice already: only the taken hotkey is told again.
    delegate->applicationWillTerminate();
    // The first delegate has to be terminated before this. That call bypasses
    // terminateApplication, so terminateRequested stays false and TearDown still ends the second
    // delegate.
    relaunch();
    makeDelegate()->applicationDidFinishLaunching({"pavlune"});
    desktop.scheduler->advance(10.0);
    ASSERT_EQ(posted.size(), 3u);
    EXPECT_EQ(posted.back().title, L10n::hotkeyTakenTitle("Super+Tab"));
}

INSTANTIATE_TEST_SUITE_P(Launches, TraylessLaunchTest,
                         ::testing::Values(TraylessCase{"InstalledWithoutATray", "/opt/Pavlune.app", false, true},
                                           TraylessCase{"WithATray", "/opt/Pavlune.app", true, false},
                                           TraylessCase{"FromABuildFolder", "/home/me/src/pavlune/build", false,
                                                        false}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(AppDelegateTest, AboutShowsTheNameAndVersionText) {
    makeDelegate()->applicationDidFinishLaunching({"pavlune"});
    // Items are chosen by their visible title, so this depends on the menu being in Japanese; a
    // title that is not found stops the test here.
    ASSERT_TRUE(tray().select("Pavlune について"));
    ASSERT_EQ(desktop.alerts->shown.size(), 1u);
    EXPECT_EQ(desktop.alerts->shown[0].messageText, "Pavlune");
    EXPECT_EQ(desktop.alerts->shown[0].informativeText, "Pavlune v1.3");
    EXPECT_EQ(desktop.alerts->shown[0].style, platform::AlertStyle::informational);
}

TEST_F(AppDelegateTest, SettingsWindowIsMadeOnceAndReused) {
    makeDelegate()->applicationDidFinishLaunching({"pavlune"});
    tray().select("設定...");
    tray().select("設定...");
    // One window made but shown twice: the second choice must reuse the first window and still
    // bring it up.
    EXPECT_EQ(windowsMade, 1);
    EXPECT_EQ(window->shows, 2);
}

TEST_F(AppDelegateTest, UpdateCommandWorksOutsideABundle) {
    desktop.mainBundle->bundlePath = "/tmp/build";
    makeDelegate()->applicationDidFinishLaunching({"pavlune"});
    const int before = UpdateChecker::shared().checksRequested();
    // The build folder turns off only the automatic check at launch; a check asked for from the
    // menu is still counted.
    tray().select("アップデートを確認...");
    EXPECT_EQ(UpdateChecker::shared().checksRequested(), before + 1);
}

// After an installed update has started the new instance, the old one ends the way "Quit" ends it.
TEST_F(AppDelegateTest, AnInstalledUpdateEndsTheAppThroughTheNormalQuit) {
    makeDelegate()->applicationDidFinishLaunching({"pavlune"});
    // Calling an empty std::function throws, so the test first makes sure that the launch has
    // installed the callback.
    ASSERT_TRUE(static_cast<bool>(UpdateChecker::shared().onReadyToTerminate));
    UpdateChecker::shared().onReadyToTerminate();
    EXPECT_TRUE(terminateRequested);
}

TEST_F(AppDelegateTest, QuitStopsTheKeySourceBeforeTheProcessEnds) {
    makeDelegate()->applicationDidFinishLaunching({"pavlune"});
    tray().select("終了");
    EXPECT_TRUE(terminateRequested);
    // Exactly one stop line: the quit runs the termination sequence once, and TearDown has not run
    // yet.
    EXPECT_EQ(desktop.log->count("CGEventTap停止"), 1u);
    EXPECT_FALSE(desktop.eventTaps->tap()->isEnabled());
}

// A slider drag rebuilds the tray menu once, when it rests, not at every step; one still held back when the
// application quits is written by the termination sequence.
TEST_F(AppDelegateTest, ADragRebuildsTheMenuOnceAndQuittingWritesWhatIsHeld) {
    makeDelegate()->applicationDidFinishLaunching({"pavlune"});
    auto& settings = Settings::shared();
    auto& domain = *desktop.preferences->domain(build::bundleIdentifier);
    const int installs = tray().menuInstalls;
    // Twenty steps of 0.02 seconds take 0.4 seconds and move the opacity from 0.50 to 0.69. No
    // menu may be installed in that time; the half second of rest afterwards brings exactly one.
    for (int step = 0; step < 20; ++step) {
        settings.setBackgroundOpacity(0.5 + step / 100.0, Settings::Write::coalesced);
        desktop.scheduler->advance(0.02);
    }
    EXPECT_EQ(tray().menuInstalls, installs);
    desktop.scheduler->advance(0.5);
    EXPECT_EQ(tray().menuInstalls, installs + 1);

    // The clock is not advanced between this write and the quit, so the 90 found in the persistent
    // domain can only have been written by the termination sequence.
    settings.setIconSize(90, Settings::Write::coalesced);
    tray().select("終了");
    EXPECT_EQ(domain.persistent().at("iconSize"), 90.0);
}

}  // namespace
}  // namespace pavlune
