// The switcher controller end to end on the simulated desktop: keys in, activations and MRU order out.
#include <gtest/gtest.h>

#include "model/MruOrder.h"
#include "platform/KeyCodes.h"
#include "settings/Settings.h"
#include "support/SimFixture.h"
#include "support/SimPanel.h"
#include "switcher/AppSwitcherManager.h"
#include "tallwick/Tallwick.h"

namespace pavlune {
namespace {

using platform::KeyEvent;
using platform::sim::SimApplicationRef;

// Key events enter through the simulated event tap, whose callback answers at once whether the
// event passes on; activations and other posted work follow when the scheduler runs. The fixture
// builds a workspace of applications, starts the manager on a simulated panel, and the tests read
// back the panel, activation counters, stored order and log. Applications and tap failures are
// arranged before startSwitcher, which creates the provider and manager. A derived fixture gives
// the applications windows and exercises the strip that opens from a grid cell, with its own
// selection beside the grid's.
constexpr auto keyDown = platform::keyDownEventType, flagsChanged = platform::flagsChangedEventType;
constexpr auto command = platform::commandFlag, control = platform::controlFlag;
constexpr auto leftCommand = platform::leftCmdKeyCode, leftControl = platform::leftCtrlKeyCode;
constexpr auto tab = platform::tabKeyCode, qKey = platform::qKeyCode, escape = platform::escKeyCode;
// Indexed by the digit itself: digitCodes[0] is the 0 key, which chooses the tenth cell, while
// digitCodes[1] chooses the first.
constexpr auto digitCodes = platform::digitKeyCodes;

class AppSwitcherManagerTest : public test::SimFixture {
protected:
    // The keyboard handler and Tallwick are shared by the whole process, so they are reset here as
    // well as in TearDown; state left by an earlier test would otherwise reach this one.
    void SetUp() override {
        KeyboardEventHandler::resetShared();
        Tallwick::resetShared();
    }
    // The manager is stopped while the provider and the shared handler it was created with still
    // exist, and the shared objects are reset last. The null check covers a test that ends before
    // startSwitcher.
    void TearDown() override {
        if (manager) manager->stop();
        manager.reset();
        provider.reset();
        KeyboardEventHandler::resetShared();
        Tallwick::resetShared();
    }

    // Running applications named in alphabetical order, pids 101, 102, ...; `front` is frontmost.
    void run(std::initializer_list<const char*> names, std::optional<pid_t> front = std::nullopt) {
        // The n-th name gets pid 100 + n and lands in apps[n - 1], so pid 102 and apps[1] are the
        // same application in the tests below.
        pid_t pid = 101;
        for (const char* name : names) {
            // The stored MRU entries join this identifier and the name with a colon: "Beta"
            // becomes "org.example.Beta:Beta". Changing the prefix breaks the expected orders.
            auto app = desktop.workspace->makeApp(pid, std::string(name), "org.example." + std::string(name));
            desktop.workspace->add(app);
            // The fixture keeps its own reference, so a test can still read an application's
            // counters after it has left the workspace.
            apps.push_back(app);
            ++pid;
        }
        desktop.workspace->setFrontmost(front);
    }

    // Call this after run() and after arranging whatever the start itself must meet, such as a tap
    // that cannot be created. The final scheduler run completes work posted during the start, so a
    // test begins from an idle desktop.
    void startSwitcher() {
        provider = RunningAppProvider::create();
        manager = AppSwitcherManager::create(provider, panel, KeyboardEventHandler::shared());
        manager->start();
        desktop.scheduler->runUntilIdle();
    }

    // Delivers one event through the tap and lets posted callbacks run.
    std::optional<bool> press(std::uint32_t type, std::uint16_t key, std::uint64_t flags) {
        // The answer is taken before the scheduler runs because it comes from the tap callback,
        // not from posted work: false means swallowed, true passed on. An empty optional equals
        // neither, so comparing with false also proves that an answer was given.
        auto passed = desktop.eventTaps->tap()->inject(KeyEvent{type, key, flags});
        desktop.scheduler->runUntilIdle();
        return passed;
    }
    // A modifier sends the same event type and key code for press and release; only the flags
    // differ. Command is down here because its flag is set, and up in commandUp because the flags
    // are 0.
    void commandDown() { press(flagsChanged, leftCommand, command); }
    void commandUp() { press(flagsChanged, leftCommand, 0); }
    // Leaves Command held, so the gesture stays open until the test releases it, cancels it or
    // picks an application. With two or more applications listed, the selection is then at index
    // 1.
    void commandTab() {
        commandDown();
        press(keyDown, tab, command);
    }
    std::vector<std::string> shownNames() const {
        std::vector<std::string> names;
        for (const auto& app : panel->apps()) names.push_back(app.name);
        return names;
    }
    // Dereferences what the workspace returns for the pid, so ask only about applications still in
    // it; for one that has quit, read the counter through apps.
    int activations(pid_t pid) const { return desktop.workspace->app(pid)->activations; }

    std::vector<SimApplicationRef> apps;
    std::shared_ptr<test::SimPanel> panel = std::make_shared<test::SimPanel>();
    std::shared_ptr<RunningAppProvider> provider;
    std::shared_ptr<AppSwitcherManager> manager;
};

TEST_F(AppSwitcherManagerTest, CommandTabTabReleaseActivatesTheChoiceAndRecordsItFirst) {
    // Three sources decide the order shown: Gamma leads because it is frontmost, Beta follows from
    // the stored order, and Alpha, in neither, comes last. The second Tab moves from index 1 to 2,
    // so the release activates Alpha, pid 101.
    run({"Alpha", "Beta", "Gamma"}, 103);
    Settings::shared().setAppMruOrder({"org.example.Beta:Beta"});
    startSwitcher();

    commandTab();
    ASSERT_TRUE(panel->isVisible);
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"Gamma", "Beta", "Alpha"}));
    EXPECT_EQ(panel->selectedIndex(), 1);
    EXPECT_EQ(press(keyDown, tab, command), false);  // swallowed
    EXPECT_EQ(panel->selectedIndex(), 2);
    EXPECT_EQ(press(flagsChanged, leftCommand, 0), false);

    EXPECT_FALSE(panel->isVisible);
    EXPECT_EQ(activations(101), 1);
    EXPECT_EQ(activations(102), 0);
    // Alpha goes in ahead of the stored Beta. Gamma is missing because it was only set frontmost,
    // and no activation of it was reported.
    EXPECT_EQ(Settings::shared().appMruOrder(),
              (std::vector<std::string>{"org.example.Alpha:Alpha", "org.example.Beta:Beta"}));
}

TEST_F(AppSwitcherManagerTest, ShiftTabAndControlStepBackwards) {
    run({"A", "B", "C", "D"});
    startSwitcher();
    commandTab();
    ASSERT_EQ(panel->selectedIndex(), 1);
    // Control runs inside the tap callback, before anything is posted.
    auto passed = desktop.eventTaps->tap()->inject(KeyEvent{flagsChanged, leftControl, command | control});
    EXPECT_EQ(passed, false);
    EXPECT_EQ(panel->selectedIndex(), 0);
    // Control goes up while the Command flag stays set, so this is not the end of the gesture.
    press(flagsChanged, leftControl, command);
    press(flagsChanged, platform::leftShiftKeyCode, command | platform::shiftFlag);
    press(keyDown, tab, command | platform::shiftFlag);
    // Control moved from 1 to 0, and one step back from 0 wraps to the last of four, index 3. Had
    // pressing Shift alone also stepped, the result would be 2.
    EXPECT_EQ(panel->selectedIndex(), 3);
}

TEST_F(AppSwitcherManagerTest, DigitsActivateAtOnceAndTheReleaseDoesNothingMore) {
    // Eleven applications, one more than the digits can reach, so that 0 is shown to mean the
    // tenth cell and not the last.
    run({"A0", "A1", "A2", "A3", "A4", "A5", "A6", "A7", "A8", "A9", "B0"});
    startSwitcher();
    struct Case {
        int digit;
        pid_t activated;
    };
    // The cases share one session and each activation changes the order for the next. After 9 has
    // activated A8, the list is A8, A0 to A7, A9, B0; its tenth cell is still A9, pid 110.
    // Reordering the cases can change the expected pids.
    for (Case c : {Case{1, 101}, Case{9, 109}, Case{0, 110}}) {
        commandTab();
        press(keyDown, digitCodes[c.digit], command);
        EXPECT_FALSE(panel->isVisible) << c.digit;
        EXPECT_EQ(activations(c.activated), 1) << c.digit;
        // Counted after the digit has already dismissed the panel, so any increase can come only
        // from the release.
        const auto dismissals = panel->dismissCount;
        commandUp();
        EXPECT_EQ(panel->dismissCount, dismissals) << "release after a digit must do nothing";
        // activations() counts from the start of the test, so the counter is cleared to let each
        // case expect exactly 1.
        desktop.workspace->app(c.activated)->activations = 0;
    }
}

// Regression: a digit and the release of Command that arrive before the main queue runs activated twice.
TEST_F(AppSwitcherManagerTest, ADigitAndWhatFollowsItInTheSameBatchActivateOnce) {
    struct Case {
        const char* name;
        KeyEvent following;
    };
    const Case cases[] = {{"release", {flagsChanged, leftCommand, 0}},
                          {"another digit", {keyDown, digitCodes[3], command}}};
    run({"A", "B", "C", "D"});
    startSwitcher();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        commandTab();
        auto tap = desktop.eventTaps->tap();
        // Both events go straight to the tap instead of through press(), which would run the
        // scheduler after the digit and lose the overlap. The second event arrives while the
        // digit's activation is still waiting.
        tap->inject(KeyEvent{keyDown, digitCodes[2], command});
        tap->inject(c.following);
        desktop.scheduler->runUntilIdle();
        // The sum over all four catches a second activation of any application, whichever one the
        // digit picked; the order differs between the cases because the first activation is
        // recorded.
        EXPECT_EQ(activations(101) + activations(102) + activations(103) + activations(104), 1);
        // The second case still has Command down here; in the first the release has already been
        // sent, and another must do no harm.
        commandUp();
        for (pid_t pid = 101; pid <= 104; ++pid) desktop.workspace->app(pid)->activations = 0;
    }
}

TEST_F(AppSwitcherManagerTest, DigitBeyondTheGridActivatesTheCurrentSelection) {
    run({"A", "B", "C"});
    startSwitcher();
    commandTab();
    // With three cells, 5 points at nothing, so the selection left by Command-Tab, B at index 1,
    // is what gets activated.
    press(keyDown, digitCodes[5], command);
    EXPECT_EQ(activations(102), 1);
}

TEST_F(AppSwitcherManagerTest, DigitsPassThroughWhenShortcutsAreOff) {
    run({"A", "B", "C"});
    Settings::shared().setShowNumberShortcuts(false);
    startSwitcher();
    commandTab();
    // The digit belongs to the application in front when shortcuts are off: it passes through and
    // the gesture stays open.
    EXPECT_EQ(press(keyDown, digitCodes[1], command), true);
    EXPECT_TRUE(panel->isVisible);
}

TEST_F(AppSwitcherManagerTest, EscapeCancelsWithoutActivating) {
    run({"A", "B"});
    startSwitcher();
    commandTab();
    EXPECT_EQ(press(keyDown, escape, command), false);
    EXPECT_FALSE(panel->isVisible);
    // Escape has ended the gesture while Command was still down, so this release must not be taken
    // for a choice.
    commandUp();
    EXPECT_EQ(activations(101) + activations(102), 0);
}

TEST_F(AppSwitcherManagerTest, QuitRemovesTheCellAndKeepsThePanelUp) {
    run({"A", "B", "C"});
    startSwitcher();
    commandTab();
    EXPECT_EQ(press(keyDown, qKey, command), false);
    // Read through apps because B may no longer be in the workspace once it has been told to quit.
    EXPECT_EQ(apps[1]->terminations, 1);
    EXPECT_TRUE(panel->isVisible);
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"A", "C"}));
    // The gesture goes on: releasing activates what is now selected.
    commandUp();
    // B was at index 1; with its cell gone, the same index shows C, pid 103.
    EXPECT_EQ(activations(103), 1);
}

TEST_F(AppSwitcherManagerTest, QuitOfAnAppThatIsNoLongerListedLeavesTheGridAlone) {
    run({"A", "B"});
    startSwitcher();
    commandTab();
    // Unlike quit() in the tests below, remove() takes B out without the panel hearing of it, so
    // its cell is still selected when Q arrives and there is no application left to terminate.
    desktop.workspace->remove(102);
    press(keyDown, qKey, command);
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"A", "B"}));
}

// The process has gone but the workspace has not said so yet: Q asks, nothing is quit, the cell stays until the
// workspace reports the end.
TEST_F(AppSwitcherManagerTest, QuitOfAnAppThatHasJustExitedKeepsItsCellUntilTheWorkspaceReportsTheEnd) {
    run({"A", "B", "C"});
    startSwitcher();
    commandTab();  // A, B (selected), C
    apps[1]->alive = false;
    press(keyDown, qKey, command);
    // The counter records the request, not its success: it reaches 1 although the process is
    // already dead and the cell stays.
    EXPECT_EQ(apps[1]->terminations, 1);
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_TRUE(panel->isVisible);

    desktop.workspace->quit(102);
    desktop.scheduler->runUntilIdle();
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"A", "C"}));
    EXPECT_TRUE(panel->isVisible);
    commandUp();
    EXPECT_EQ(activations(103), 1);
}

// An application that ends while the panel is up leaves it; the selection stays on the application it was on.
TEST_F(AppSwitcherManagerTest, ApplicationEndingWhileShownLeavesThePanelAndTheSelectionStays) {
    run({"A", "B", "C", "D"});
    startSwitcher();
    commandTab();  // A, B (selected), C, D
    // A sits before the selected B, so the index must drop from 1 to 0 for the selection to remain
    // on B.
    desktop.workspace->quit(101);
    desktop.scheduler->runUntilIdle();
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"B", "C", "D"}));
    EXPECT_EQ(panel->selectedIndex(), 0);
    desktop.workspace->quit(102);  // the selected one: the position now shows the next
    desktop.scheduler->runUntilIdle();
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"C", "D"}));
    commandUp();
    EXPECT_EQ(activations(103), 1);
    // Once stopped, notices no longer reach the panel.
    commandTab();
    press(keyDown, escape, command);
    commandUp();
    manager->stop();
    desktop.workspace->quit(103);
    desktop.scheduler->runUntilIdle();
    // The panel keeps its last list after being dismissed, which lets the test see that C's end,
    // reported after stop(), did not change it.
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"C", "D"}));
}

TEST_F(AppSwitcherManagerTest, ReleaseWithNothingSelectableOnlyDismisses) {
    // No run() call, so there is nothing to list and Command-Tab shows no panel. The release still
    // dismisses once, without choosing an application.
    startSwitcher();
    commandTab();
    EXPECT_FALSE(panel->isVisible);
    const auto dismissals = panel->dismissCount;
    commandUp();
    EXPECT_EQ(panel->dismissCount, dismissals + 1);
}

TEST_F(AppSwitcherManagerTest, ExitedProcessIsNotShownEvenBeforeItsExitIsReported) {
    run({"A", "B", "C"});
    startSwitcher();
    // B is still in the workspace and no notice has been sent, so it can be left out only if the
    // process itself is checked when the list is made.
    apps[1]->alive = false;
    commandTab();
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"A", "C"}));
}

TEST_F(AppSwitcherManagerTest, BadgesAreFetchedAtEveryShowAndClearedWhenGone) {
    run({"Mail", "Chat"});
    desktop.dockBadges->setItems({{"AXApplicationDockItem", "3", "Mail"}});
    startSwitcher();
    commandTab();
    ASSERT_EQ(panel->apps().size(), 2u);
    // Returns "missing" for a name that is not in the panel, so a lost cell is not mistaken for an
    // application without a badge, which gives an empty optional.
    auto badgeOf = [&](const std::string& name) {
        for (const auto& app : panel->apps())
            if (app.name == name) return app.badgeLabel;
        return std::optional<std::string>("missing");
    };
    EXPECT_EQ(badgeOf("Mail"), std::optional<std::string>("3"));
    EXPECT_EQ(badgeOf("Chat"), std::nullopt);
    press(keyDown, escape, command);
    commandUp();

    desktop.dockBadges->setItems({});
    // The badge refresh gets two simulated seconds to see the empty Dock before the panel is shown
    // again.
    desktop.scheduler->advance(2.0);
    commandTab();
    EXPECT_EQ(badgeOf("Mail"), std::nullopt);
}

// Activations carry the window server's time of the key event that asked for them, not a time taken later.
TEST_F(AppSwitcherManagerTest, ActivationCarriesTheTimeOfTheKeyEventBehindIt) {
    run({"A", "B", "C"});
    startSwitcher();
    auto tap = [&] { return desktop.eventTaps->tap(); };
    // Finds the application by its counter instead of a fixed pid, because each case's activation
    // reorders the list for the next. It relies on the counters being cleared at the top of the
    // loop.
    auto activatedApp = [&]() -> SimApplicationRef {
        for (const auto& app : apps)
            if (app->activations > 0) return app;
        return nullptr;
    };

    struct Case {
        const char* name;
        KeyEvent ending;  // after Command-Tab at times 1000 and 1010
        std::optional<std::uint32_t> expected;
    };
    // The fourth field of KeyEvent is the time, and the third case leaves it out. The expected
    // value is then empty: the 1010 of the earlier Tab must not stand in for it.
    const Case cases[] = {
        {"release", {flagsChanged, leftCommand, 0, 52'000}, 52'000},
        {"digit", {keyDown, digitCodes[3], command, 61'000}, 61'000},
        {"release without a time from the tap", {flagsChanged, leftCommand, 0}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& app : apps) app->activations = 0;
        tap()->inject(KeyEvent{flagsChanged, leftCommand, command, 1000});
        tap()->inject(KeyEvent{keyDown, tab, command, 1010});
        desktop.scheduler->runUntilIdle();
        tap()->inject(c.ending);
        desktop.scheduler->runUntilIdle();
        // This release carries no time. In the digit case it is the first release, and a second
        // activation from it would replace the expected 61000.
        commandUp();
        auto app = activatedApp();
        ASSERT_TRUE(app);
        EXPECT_EQ(app->lastActivationTime, c.expected);
    }
}

TEST_F(AppSwitcherManagerTest, ClickActivatesTheClickedApp) {
    run({"A", "B", "C"});
    startSwitcher();
    commandTab();
    // Cells count from 0, so 2 is C, pid 103. The click chooses by itself; Command is never
    // released.
    panel->click(2);
    desktop.scheduler->runUntilIdle();
    EXPECT_EQ(activations(103), 1);
    EXPECT_FALSE(panel->isVisible);
}

TEST_F(AppSwitcherManagerTest, ActivationRestoresAnAllMinimisedApp) {
    run({"A", "B"});
    desktop.windows->addWindow(102, "main", platform::subroles::standardWindow, true);
    startSwitcher();
    commandTab();
    commandUp();
    // The order matters: the window leaves the Dock first, then becomes main, then is raised. The
    // count of 2 below shows that the application is activated a second time when its windows have
    // to be restored.
    EXPECT_EQ(desktop.windows->calls(),
              (std::vector<std::string>{"main.setMinimized(false)", "main.setMain(true)", "main.raise()"}));
    EXPECT_EQ(activations(102), 2);
}

TEST_F(AppSwitcherManagerTest, ActivationsByAnyMeansAreRecordedUntilStopped) {
    run({"A", "B"});
    startSwitcher();
    // These go through the workspace, not the switcher. B, A, B leaves B, A: a repeated
    // application moves to the front and is not entered twice.
    desktop.workspace->activate(102);
    desktop.workspace->activate(101);
    desktop.workspace->activate(102);
    desktop.scheduler->runUntilIdle();
    EXPECT_EQ(Settings::shared().appMruOrder(),
              (std::vector<std::string>{"org.example.B:B", "org.example.A:A"}));
    // A notice without an application changes nothing.
    desktop.workspace->notify(platform::WorkspaceNotice::didActivate, nullptr);
    manager->stop();
    desktop.workspace->activate(101);
    desktop.scheduler->runUntilIdle();
    // A was activated after stop(); had it been recorded, it would now be first.
    EXPECT_EQ(Settings::shared().appMruOrder().front(), "org.example.B:B");
}

TEST_F(AppSwitcherManagerTest, FailedTapStartIsLoggedAndTheLaunchGoesOn) {
    // Set before startSwitcher, because the tap is created during the start.
    desktop.eventTaps->failCreation = true;
    startSwitcher();
    EXPECT_EQ(desktop.log->count("CGEventTapの開始に失敗。アクセシビリティ権限を確認してください。"), 1u);
    // The badge refresh still started.
    desktop.dockBadges->setItems({{"AXApplicationDockItem", "1", "X"}});
    desktop.scheduler->advance(2.0);
    // The badge for X is stored though no application of that name runs, so the refresh depends on
    // neither the tap nor the application list.
    EXPECT_EQ(Tallwick::shared().getAllBadges().count("X"), 1u);
}

TEST_F(AppSwitcherManagerTest, TapSwitchedOffIsReenabledByTheFiveSecondCheck) {
    startSwitcher();
    auto tap = desktop.eventTaps->tap();
    tap->disableBySystem(platform::sim::SimEventTap::Disable::silently);
    desktop.scheduler->advance(5.0);
    // Two periodic checks can repair the tap. The one that runs second finds it enabled and logs
    // nothing, which is why the two log counts below add up to exactly 1.
    EXPECT_TRUE(tap->isEnabled());
    // The tap monitor and the controller's check tick together; whichever runs first switches it on.
    EXPECT_EQ(desktop.log->count("[Pavlune][TAP-MONITOR] tap re-enabled") +
                  desktop.log->count("CGEventTapが無効化されていたため再有効化"),
              1u);
}

TEST_F(AppSwitcherManagerTest, StopSwitchesTheTapOffHidesThePanelAndStopsBadges) {
    run({"A", "B"});
    startSwitcher();
    commandTab();
    // TearDown stops this manager again, so stop() must bear being called twice.
    manager->stop();
    EXPECT_FALSE(panel->isVisible);
    EXPECT_EQ(desktop.log->count("CGEventTap停止"), 1u);
    EXPECT_FALSE(desktop.eventTaps->tap()->isEnabled());
    desktop.dockBadges->setItems({{"AXApplicationDockItem", "1", "A"}});
    // Ten seconds is well past the two in which a running refresh picks up a new badge, so its
    // absence shows that the refresh has ended.
    desktop.scheduler->advance(10.0);
    EXPECT_EQ(Tallwick::shared().getAllBadges().count("A"), 0u);
}


// The strip of an application's windows: Alpha (frontmost), Beta and Gamma; Beta has three windows, the last
// minimised and the second on another workspace, listed most recently focused first.
class WindowStripTest : public AppSwitcherManagerTest {
protected:
    void SetUp() override {
        AppSwitcherManagerTest::SetUp();
        run({"Alpha", "Beta", "Gamma"}, 101);
        // With Alpha in front and Beta next in the stored order, Command-Tab lands on Beta at
        // index 1, which openBetaStrip depends on. Gamma is given no windows.
        Settings::shared().setAppMruOrder({"org.example.Alpha:Alpha", "org.example.Beta:Beta"});
        b1 = desktop.windows->addWindow(102, "b1", standard, false);
        b2 = desktop.windows->addWindow(102, "b2", standard, false);
        b2->onOtherWorkspace = true;
        b3 = desktop.windows->addWindow(102, "b3", dialog, true);
        desktop.windows->addWindow(102, "palette", floating, false);  // never offered
        desktop.windows->addWindow(101, "a1", standard, false);
        desktop.windows->addWindow(101, "a2", standard, false);
        startSwitcher();
    }
    // Command-Tab selects Beta; the key above Tab opens its strip.
    void openBetaStrip() {
        // A failed ASSERT returns from this helper only, and the calling test runs on. The helper
        // needs Beta second in the list and its windows to be exactly b1, b2 and b3.
        commandTab();
        ASSERT_EQ(panel->selectedIndex(), 1);
        ASSERT_EQ(press(keyDown, aboveTab, command), false);
        ASSERT_EQ(panel->windowTitles(), (std::vector<std::string>{"b1", "b2", "b3"}));
    }
    std::vector<std::string> windowCalls() const { return desktop.windows->calls(); }
    // A key pressed with Command held, and Shift around it when the flags say so.
    std::optional<bool> key(std::uint16_t code, std::uint64_t flags) {
        // Shift is pressed and released with events of its own around the key, as a keyboard would
        // send them. The answer returned is the key's, not Shift's.
        const bool shifted = (flags & shift) != 0;
        if (shifted) press(flagsChanged, platform::leftShiftKeyCode, command | shift);
        auto passed = press(keyDown, code, flags);
        if (shifted) press(flagsChanged, platform::leftShiftKeyCode, command);
        return passed;
    }
    int appActivations() const { return activations(101) + activations(102) + activations(103); }

    static constexpr auto aboveTab = platform::aboveTabKeyCode, wKey = platform::wKeyCode;
    static constexpr auto shift = platform::shiftFlag;
    static inline const std::optional<std::string> standard = std::string(platform::subroles::standardWindow);
    static inline const std::optional<std::string> dialog = std::string(platform::subroles::dialog);
    static inline const std::optional<std::string> floating = std::string(platform::subroles::floatingWindow);
    std::shared_ptr<platform::sim::SimWindow> b1, b2, b3;
};

TEST_F(WindowStripTest, TheKeysMoveAmongTheWindowsAndTheReleaseActivatesExactlyTheChosenOne) {
    openBetaStrip();
    const auto& tiles = panel->strip.tiles();
    EXPECT_EQ(panel->selectedWindowIndex(), 0);  // Beta is not in front: its latest window is the likely choice
    EXPECT_TRUE(tiles[1].isOnOtherWorkspace);
    EXPECT_TRUE(tiles[2].isMinimized);
    EXPECT_EQ(tiles[0].icon, panel->apps()[1].icon);
    struct Step {
        std::uint16_t key;
        std::uint64_t flags;
        int chosen;
    };
    // Starting from 0 with three windows, right from 2 wraps to 0 and left from 0 wraps to 2. The
    // down arrow is swallowed but leaves the choice at 1, since the windows lie in one row.
    for (Step step : {Step{tab, command, 1}, Step{aboveTab, command, 2}, Step{platform::arrowRightKeyCode, command, 0},
                      Step{platform::arrowLeftKeyCode, command, 2}, Step{aboveTab, command | shift, 1},
                      Step{platform::arrowDownKeyCode, command, 1}, Step{tab, command | shift, 0},
                      Step{tab, command, 1}}) {
        EXPECT_EQ(key(step.key, step.flags), false) << step.key;
        EXPECT_EQ(panel->selectedWindowIndex(), step.chosen) << step.key;
    }
    EXPECT_EQ(panel->selectedIndex(), 1) << "the grid's selection stays on the strip's application";
    // The local name hides the file's control constant, even within its own initialiser, so the
    // flag is written out in full.
    auto control = desktop.eventTaps->tap()->inject(KeyEvent{flagsChanged, leftControl, command | platform::controlFlag});
    EXPECT_EQ(control, false);
    desktop.scheduler->runUntilIdle();
    EXPECT_EQ(panel->selectedWindowIndex(), 0);
    press(flagsChanged, leftControl, command);
    press(keyDown, tab, command);
    press(keyDown, tab, command);
    commandUp();
    EXPECT_FALSE(panel->isVisible);
    EXPECT_EQ(windowCalls(), (std::vector<std::string>{"b3.activate()"}));
    // An unknown minimised state counts as true, so the check passes only if the window is known
    // to have been restored.
    EXPECT_FALSE(b3->minimized.value_or(true));
    EXPECT_EQ(appActivations(), 0) << "the window, not the application's front window";

    // The next gesture starts on the grid again.
    commandTab();
    EXPECT_FALSE(panel->selectedWindowIndex());
    press(keyDown, tab, command);
    EXPECT_EQ(panel->selectedIndex(), 2);
    commandUp();
    EXPECT_EQ(activations(103), 1);
}

TEST_F(WindowStripTest, TheFrontApplicationsStripStartsOnItsSecondWindowAndShiftStartsOnTheLast) {
    struct Case {
        const char* name;
        int app;
        std::uint64_t flags;
        int chosen;
    };
    // Alpha has two windows, so the first two cases both give 1 for different reasons: the second
    // window without Shift, the last one with it. Beta's last of three is 2.
    for (Case c : {Case{"front app", 0, command, 1}, Case{"front app, shift", 0, command | shift, 1},
                   Case{"other app, shift", 1, command | shift, 2}}) {
        SCOPED_TRACE(c.name);
        commandTab();
        // Sets the selection on the panel without a key, so the strip has to open for the cell the
        // panel reports as selected.
        panel->selectIndex(c.app);
        key(aboveTab, c.flags);
        EXPECT_EQ(panel->selectedWindowIndex(), c.chosen);
        // The first Escape closes the strip and the second cancels the grid, so the release
        // activates nothing and the order stays the same for the next case.
        press(keyDown, escape, command);
        press(keyDown, escape, command);
        commandUp();
    }
    EXPECT_EQ(appActivations(), 0);
}

TEST_F(WindowStripTest, EscapeGoesBackToTheGridThenCancels) {
    openBetaStrip();
    EXPECT_EQ(press(keyDown, escape, command), false);
    EXPECT_FALSE(panel->selectedWindowIndex());
    EXPECT_TRUE(panel->isVisible);
    press(keyDown, tab, command);
    EXPECT_EQ(panel->selectedIndex(), 2) << "Tab works the grid again";
    EXPECT_EQ(press(keyDown, wKey, command), true) << "W is a key of the strip only";
    EXPECT_EQ(press(keyDown, escape, command), false);
    EXPECT_FALSE(panel->isVisible);
    commandUp();
    EXPECT_EQ(appActivations(), 0);
    EXPECT_TRUE(windowCalls().empty());
}

TEST_F(WindowStripTest, WClosesTheChosenWindowAndQQuitsTheApplication) {
    openBetaStrip();
    press(keyDown, tab, command);
    EXPECT_EQ(press(keyDown, wKey, command), false);
    EXPECT_EQ(windowCalls(), (std::vector<std::string>{"b2.close()"}));
    EXPECT_EQ(panel->windowTitles(), (std::vector<std::string>{"b1", "b3"}));
    // Closing b2 at index 1 brings b3 to that index, just as removing a cell does in the grid.
    EXPECT_EQ(panel->selectedWindowIndex(), 1) << "the next window takes the closed one's place";
    EXPECT_EQ(press(keyDown, qKey, command), false);
    EXPECT_EQ(apps[1]->terminations, 1);
    EXPECT_FALSE(panel->selectedWindowIndex());
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"Alpha", "Gamma"}));
    commandUp();
    EXPECT_EQ(activations(103), 1);
    EXPECT_EQ(windowCalls(), (std::vector<std::string>{"b2.close()"})) << "no window activated";
}

TEST_F(WindowStripTest, AnApplicationWithoutWindowsOpensNoStripAndTheGridGoesOn) {
    commandTab();
    press(keyDown, tab, command);  // Gamma
    // The key is swallowed even though Gamma has no windows to show.
    EXPECT_EQ(press(keyDown, aboveTab, command), false);
    EXPECT_FALSE(panel->selectedWindowIndex());
    EXPECT_EQ(press(keyDown, escape, command), false);
    EXPECT_FALSE(panel->isVisible) << "no strip was open: Escape cancels";
    commandUp();
    commandTab();
    press(keyDown, aboveTab, command);
    press(keyDown, tab, command);
    press(keyDown, tab, command);
    commandUp();
    EXPECT_EQ(windowCalls(), (std::vector<std::string>{"b3.activate()"}));
}

TEST_F(WindowStripTest, SwitchedOffTheKeysPassThroughAsBefore) {
    // SetUp has already started the switcher, so the setting must take effect on a running one.
    Settings::shared().setWindowStrip(false);
    commandTab();
    EXPECT_EQ(press(keyDown, aboveTab, command), true);
    EXPECT_EQ(press(keyDown, wKey, command), true);
    EXPECT_FALSE(panel->selectedWindowIndex());
    commandUp();
    EXPECT_EQ(activations(102), 1);
    EXPECT_TRUE(windowCalls().empty());
}

TEST_F(WindowStripTest, TheStripFollowsItsWindowsAndItsApplication) {
    struct Case {
        const char* name;
        // The changes capture the fixture and read b1, b2 and b3 only when called, because the
        // loop creates new windows for each case.
        std::function<void()> change;
        std::vector<std::string> titles;  // empty: the strip closed
        std::optional<int> chosen;
    };
    const Case cases[] = {
        {"a window before the chosen one closes",
         [this] { desktop.windows->removeWindow(102, b1->id); }, {"b2", "b3"}, 0},
        {"the chosen window closes",
         [this] { desktop.windows->removeWindow(102, b2->id); }, {"b1", "b3"}, 1},
        {"a window opens",
         [this] { desktop.windows->addWindow(102, "b4", standard, false); },
         {"b1", "b2", "b3", "b4"}, 1},
        {"every window closes",
         [this] {
             for (const auto& w : {b1, b2, b3}) desktop.windows->removeWindow(102, w->id);
         },
         {}, std::nullopt},
    };
    auto closeAll = [this] {
        const auto left = desktop.windows->windowsOf(102, 1).value_or(std::vector<platform::AppWindowRef>{});
        for (const auto& w : left) desktop.windows->removeWindow(102, w->identifier());
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        closeAll();
        b1 = desktop.windows->addWindow(102, "b1", standard, false);
        b2 = desktop.windows->addWindow(102, "b2", standard, false);
        b3 = desktop.windows->addWindow(102, "b3", dialog, true);
        openBetaStrip();
        press(keyDown, tab, command);  // b2 chosen
        c.change();
        // Changing the simulated windows is not relied on to tell the switcher; this notice,
        // naming Beta, makes the strip read its windows again.
        desktop.workspace->notify(platform::WorkspaceNotice::windowsDidChange, desktop.workspace->app(102));
        desktop.scheduler->runUntilIdle();
        EXPECT_EQ(panel->windowTitles(), c.titles);
        EXPECT_EQ(panel->selectedWindowIndex(), c.chosen);
        EXPECT_TRUE(panel->isVisible);
        // Where the strip is open, the first Escape closes it and the second the grid. After the
        // case that closes every window, the first already cancels and the second finds nothing
        // open.
        press(keyDown, escape, command);
        press(keyDown, escape, command);
        commandUp();
    }
    // Another application's windows changing leaves the strip alone; its own application ending closes it.
    closeAll();
    b1 = desktop.windows->addWindow(102, "b1", standard, false);
    b2 = desktop.windows->addWindow(102, "b2", standard, false);
    b3 = desktop.windows->addWindow(102, "b3", dialog, true);
    openBetaStrip();
    desktop.workspace->notify(platform::WorkspaceNotice::windowsDidChange, desktop.workspace->app(103));
    EXPECT_EQ(panel->windowTitles().size(), 3u);
    desktop.workspace->quit(102);
    desktop.scheduler->runUntilIdle();
    EXPECT_FALSE(panel->selectedWindowIndex());
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"Alpha", "Gamma"}));
    // With Beta gone from index 1, Gamma has taken its place in the grid, so the release activates
    // pid 103 and no window.
    commandUp();
    EXPECT_EQ(activations(103), 1);
    EXPECT_TRUE(windowCalls().empty());
}

TEST_F(WindowStripTest, AClickedTileActivatesItsWindowAndPicturesArriveForTheOpenStripOnly) {
    auto picture = desktop.workspace->emptyImage();
    desktop.windows->setPicture(b2->id, picture);
    openBetaStrip();
    EXPECT_EQ(panel->strip.tiles()[1].picture, picture);
    EXPECT_EQ(panel->strip.tiles()[0].picture, nullptr);
    // One request per window, in strip order, including b1 and b3, for which no picture exists.
    EXPECT_EQ(desktop.windows->picturesAsked(), (std::vector<std::uint64_t>{b1->id, b2->id, b3->id}));
    panel->clickWindow(2);
    EXPECT_FALSE(panel->isVisible);
    EXPECT_EQ(windowCalls(), (std::vector<std::string>{"b3.activate()"}));
    // The click has already ended the gesture, so this release must not activate Beta as well.
    commandUp();
    EXPECT_EQ(appActivations(), 0);

    // A window that cannot be asked: its application comes to the front instead.
    b1->answers = false;
    openBetaStrip();
    commandUp();
    EXPECT_EQ(activations(102), 1);
}

}  // namespace
}  // namespace pavlune
