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

constexpr auto keyDown = platform::keyDownEventType, flagsChanged = platform::flagsChangedEventType;
constexpr auto command = platform::commandFlag, control = platform::controlFlag;
constexpr auto leftCommand = platform::leftCmdKeyCode, leftControl = platform::leftCtrlKeyCode;
constexpr auto tab = platform::tabKeyCode, qKey = platform::qKeyCode, escape = platform::escKeyCode;
constexpr auto digitCodes = platform::digitKeyCodes;

class AppSwitcherManagerTest : public test::SimFixture {
protected:
    void SetUp() override {
        KeyboardEventHandler::resetShared();
        Tallwick::resetShared();
    }
    void TearDown() override {
        if (manager) manager->stop();
        manager.reset();
        provider.reset();
        KeyboardEventHandler::resetShared();
        Tallwick::resetShared();
    }

    // Running applications named in alphabetical order, pids 101, 102, ...; `front` is frontmost.
    void run(std::initializer_list<const char*> names, std::optional<pid_t> front = std::nullopt) {
        pid_t pid = 101;
        for (const char* name : names) {
            auto app = desktop.workspace->makeApp(pid, std::string(name), "org.example." + std::string(name));
            desktop.workspace->add(app);
            apps.push_back(app);
            ++pid;
        }
        desktop.workspace->setFrontmost(front);
    }

    void startSwitcher() {
        provider = RunningAppProvider::create();
        manager = AppSwitcherManager::create(provider, panel, KeyboardEventHandler::shared());
        manager->start();
        desktop.scheduler->runUntilIdle();
    }

    // Delivers one event through the tap and lets posted callbacks run.
    std::optional<bool> press(std::uint32_t type, std::uint16_t key, std::uint64_t flags) {
        auto passed = desktop.eventTaps->tap()->inject(KeyEvent{type, key, flags});
        desktop.scheduler->runUntilIdle();
        return passed;
    }
    void commandDown() { press(flagsChanged, leftCommand, command); }
    void commandUp() { press(flagsChanged, leftCommand, 0); }
    void commandTab() {
        commandDown();
        press(keyDown, tab, command);
    }
    std::vector<std::string> shownNames() const {
        std::vector<std::string> names;
        for (const auto& app : panel->apps()) names.push_back(app.name);
        return names;
    }
    int activations(pid_t pid) const { return desktop.workspace->app(pid)->activations; }

    std::vector<SimApplicationRef> apps;
    std::shared_ptr<test::SimPanel> panel = std::make_shared<test::SimPanel>();
    std::shared_ptr<RunningAppProvider> provider;
    std::shared_ptr<AppSwitcherManager> manager;
};

TEST_F(AppSwitcherManagerTest, CommandTabTabReleaseActivatesTheChoiceAndRecordsItFirst) {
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
    press(flagsChanged, leftControl, command);
    press(flagsChanged, platform::leftShiftKeyCode, command | platform::shiftFlag);
    press(keyDown, tab, command | platform::shiftFlag);
    EXPECT_EQ(panel->selectedIndex(), 3);
}

TEST_F(AppSwitcherManagerTest, DigitsActivateAtOnceAndTheReleaseDoesNothingMore) {
    run({"A0", "A1", "A2", "A3", "A4", "A5", "A6", "A7", "A8", "A9", "B0"});
    startSwitcher();
    struct Case {
        int digit;
        pid_t activated;
    };
    for (Case c : {Case{1, 101}, Case{9, 109}, Case{0, 110}}) {
        commandTab();
        press(keyDown, digitCodes[c.digit], command);
        EXPECT_FALSE(panel->isVisible) << c.digit;
        EXPECT_EQ(activations(c.activated), 1) << c.digit;
        const auto dismissals = panel->dismissCount;
        commandUp();
        EXPECT_EQ(panel->dismissCount, dismissals) << "release after a digit must do nothing";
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
        tap->inject(KeyEvent{keyDown, digitCodes[2], command});
        tap->inject(c.following);
        desktop.scheduler->runUntilIdle();
        EXPECT_EQ(activations(101) + activations(102) + activations(103) + activations(104), 1);
        commandUp();
        for (pid_t pid = 101; pid <= 104; ++pid) desktop.workspace->app(pid)->activations = 0;
    }
}

TEST_F(AppSwitcherManagerTest, DigitBeyondTheGridActivatesTheCurrentSelection) {
    run({"A", "B", "C"});
    startSwitcher();
    commandTab();
    press(keyDown, digitCodes[5], command);
    EXPECT_EQ(activations(102), 1);
}

TEST_F(AppSwitcherManagerTest, DigitsPassThroughWhenShortcutsAreOff) {
    run({"A", "B", "C"});
    Settings::shared().setShowNumberShortcuts(false);
    startSwitcher();
    commandTab();
    EXPECT_EQ(press(keyDown, digitCodes[1], command), true);
    EXPECT_TRUE(panel->isVisible);
}

TEST_F(AppSwitcherManagerTest, EscapeCancelsWithoutActivating) {
    run({"A", "B"});
    startSwitcher();
    commandTab();
    EXPECT_EQ(press(keyDown, escape, command), false);
    EXPECT_FALSE(panel->isVisible);
    commandUp();
    EXPECT_EQ(activations(101) + activations(102), 0);
}

TEST_F(AppSwitcherManagerTest, QuitRemovesTheCellAndKeepsThePanelUp) {
    run({"A", "B", "C"});
    startSwitcher();
    commandTab();
    EXPECT_EQ(press(keyDown, qKey, command), false);
    EXPECT_EQ(apps[1]->terminations, 1);
    EXPECT_TRUE(panel->isVisible);
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"A", "C"}));
    // The gesture goes on: releasing activates what is now selected.
    commandUp();
    EXPECT_EQ(activations(103), 1);
}

TEST_F(AppSwitcherManagerTest, QuitOfAnAppThatIsNoLongerListedLeavesTheGridAlone) {
    run({"A", "B"});
    startSwitcher();
    commandTab();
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
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"C", "D"}));
}

TEST_F(AppSwitcherManagerTest, ReleaseWithNothingSelectableOnlyDismisses) {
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
    desktop.scheduler->advance(2.0);
    commandTab();
    EXPECT_EQ(badgeOf("Mail"), std::nullopt);
}

// Activations carry the window server's time of the key event that asked for them, not a time taken later.
TEST_F(AppSwitcherManagerTest, ActivationCarriesTheTimeOfTheKeyEventBehindIt) {
    run({"A", "B", "C"});
    startSwitcher();
    auto tap = [&] { return desktop.eventTaps->tap(); };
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
    EXPECT_EQ(desktop.windows->calls(),
              (std::vector<std::string>{"main.setMinimized(false)", "main.setMain(true)", "main.raise()"}));
    EXPECT_EQ(activations(102), 2);
}

TEST_F(AppSwitcherManagerTest, ActivationsByAnyMeansAreRecordedUntilStopped) {
    run({"A", "B"});
    startSwitcher();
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
    EXPECT_EQ(Settings::shared().appMruOrder().front(), "org.example.B:B");
}

TEST_F(AppSwitcherManagerTest, FailedTapStartIsLoggedAndTheLaunchGoesOn) {
    desktop.eventTaps->failCreation = true;
    startSwitcher();
    EXPECT_EQ(desktop.log->count("CGEventTapの開始に失敗。アクセシビリティ権限を確認してください。"), 1u);
    // The badge refresh still started.
    desktop.dockBadges->setItems({{"AXApplicationDockItem", "1", "X"}});
    desktop.scheduler->advance(2.0);
    EXPECT_EQ(Tallwick::shared().getAllBadges().count("X"), 1u);
}

TEST_F(AppSwitcherManagerTest, TapSwitchedOffIsReenabledByTheFiveSecondCheck) {
    startSwitcher();
    auto tap = desktop.eventTaps->tap();
    tap->disableBySystem(platform::sim::SimEventTap::Disable::silently);
    desktop.scheduler->advance(5.0);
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
    manager->stop();
    EXPECT_FALSE(panel->isVisible);
    EXPECT_EQ(desktop.log->count("CGEventTap停止"), 1u);
    EXPECT_FALSE(desktop.eventTaps->tap()->isEnabled());
    desktop.dockBadges->setItems({{"AXApplicationDockItem", "1", "A"}});
    desktop.scheduler->advance(10.0);
    EXPECT_EQ(Tallwick::shared().getAllBadges().count("A"), 0u);
}

}  // namespace
}  // namespace pavlune
