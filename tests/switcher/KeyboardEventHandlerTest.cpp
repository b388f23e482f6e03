// The key state machine driven with (type, key code, flags) triples, its tap, the tap monitor and start/stop.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/KeyCodes.h"
#include "settings/Settings.h"
#include "support/SimFixture.h"
#include "switcher/KeyboardEventHandler.h"

namespace pavlune {
namespace {

using platform::KeyEvent;
using platform::sim::SimEventTap;
using Op = SimEventTap::Operation;
using Strings = std::vector<std::string>;

// Short names for the tables below.
constexpr auto keyDown = platform::keyDownEventType, flagsChanged = platform::flagsChangedEventType;
// These modifier flags combine with a bitwise OR, so cmd | shift is the flags value of an event
// that arrives while both are down. A flags value of 0 on a flagsChanged event means no modifier
// is left.
constexpr auto cmd = platform::commandFlag, shift = platform::shiftFlag, ctrl = platform::controlFlag;
constexpr auto leftCmd = platform::leftCmdKeyCode, rightCmd = platform::rightCmdKeyCode;
constexpr auto leftShift = platform::leftShiftKeyCode;
constexpr auto leftCtrl = platform::leftCtrlKeyCode, rightCtrl = platform::rightCtrlKeyCode;
constexpr auto tab = platform::tabKeyCode, q = platform::qKeyCode, esc = platform::escKeyCode;
constexpr auto left = platform::arrowLeftKeyCode, right = platform::arrowRightKeyCode;
constexpr auto down = platform::arrowDownKeyCode, up = platform::arrowUpKeyCode;
// The array index is the digit itself: pressing digitKeyCodes[0] is expected to report "number0"
// and digitKeyCodes[9] "number9".
constexpr auto digit0 = platform::digitKeyCodes[0], digit1 = platform::digitKeyCodes[1];
constexpr auto digit5 = platform::digitKeyCodes[5], digit6 = platform::digitKeyCodes[6];
constexpr auto digit9 = platform::digitKeyCodes[9];
// C, a key the gestures do not use.
constexpr std::uint16_t c = 8;

// These name the two answers of handleEvent: true hands the event on to the front application,
// false consumes it. They fill the last column of every step in the tables below.
constexpr bool pass = true;
constexpr bool swallow = false;

// One event fed to the handler together with the answer expected for it. The members are filled by
// position, so their order must match the rows below.
struct Step {
    std::uint32_t type;
    std::uint16_t keyCode;
    std::uint64_t flags;
    bool letThrough;
};

// Gives each test a fresh handler on the simulated desktop of SimFixture. Tests either feed events
// straight into the handler, which needs no tap, or call startTap() and inject them through the
// simulated tap. Callbacks wired by wireAll() append to calls, and posted ones show up there only
// after runMainQueue().
class KeyboardEventHandlerTest : public test::SimFixture {
protected:
    KeyboardEventHandlerTest() {
        // Dropping the shared instance first makes shared() build a new one, so no key state or
        // callback from an earlier test carries over.
        KeyboardEventHandler::resetShared();
        handler = KeyboardEventHandler::shared();
        // The settings store is up before the tap, as at launch; its own start-up lines are not ours.
        Settings::shared();
        // Many tests compare the complete list of log lines, so one leftover line would fail them.
        desktop.log->clear();
    }
    // Two references keep the handler alive, the fixture's own and the shared one. Both are
    // dropped here, while the simulated desktop in the base class still exists, because a derived
    // destructor body runs before the base is destroyed.
    ~KeyboardEventHandlerTest() override {
        handler.reset();
        KeyboardEventHandler::resetShared();
    }

    // Every callback records its name.
    void wireAll(bool arrows = true) {
        // The inner lambda copies the name pointer, not the text. That holds because each caller
        // passes a string literal, which lives as long as the program; a pointer into a temporary
        // string would dangle by the time the callback runs.
        auto record = [this](const char* name) { return [this, name] { calls.push_back(name); }; };
        handler->onCmdTabPressed = record("cmdTab");
        handler->onTabPressed = record("tab");
        handler->onShiftTabPressed = record("shiftTab");
        handler->onCmdReleased = record("cmdReleased");
        handler->onEscPressed = record("esc");
        // With these four left unset, arrow keys are expected to pass through even while
        // switching, so the choice changes verdicts and not just the recorded calls.
        if (arrows) {
            handler->onArrowUp = record("up");
            handler->onArrowDown = record("down");
            handler->onArrowLeft = record("left");
            handler->onArrowRight = record("right");
        }
        handler->onNumberPressed = [this](int n) { calls.push_back("number" + std::to_string(n)); };
        handler->onQuitPressed = record("quit");
        handler->onCtrlPressed = record("ctrl");
        handler->onCmdReleasedWithoutKey = record("withoutKey");
    }

    // Feeds the steps without running the main queue in between, checking each verdict.
    void feed(const std::vector<Step>& steps) {
        // Handler state carries over from step to step and from one feed() to the next, so a test
        // can split a gesture over several calls. A wrong verdict is reported with its step index
        // and the loop goes on, which means later mismatches may only follow from the first one.
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const auto& s = steps[i];
            EXPECT_EQ(handler->handleEvent(KeyEvent{s.type, s.keyCode, s.flags}), s.letThrough)
                << "step " << i << ": type " << s.type << ", key " << s.keyCode << ", flags " << std::hex << s.flags;
        }
    }

    // The tap is fetched after start(), since start() is what creates it. Tests that go on to use
    // the tap assert the result first, because a failed start leaves nothing to inject into.
    bool startTap() {
        const bool started = handler->start();
        tap = desktop.eventTaps->tap();
        return started;
    }

    // Returns how many tasks ran, which lets a test tell a task that ran without effect from one
    // that was not posted at all.
    std::size_t runMainQueue() { return desktop.scheduler->runUntilIdle(); }

    std::shared_ptr<KeyboardEventHandler> handler;
    // Holding the tap here keeps it reachable after stop() has made the handler let go of it, so
    // its recorded operations can still be checked.
    std::shared_ptr<SimEventTap> tap;
    // Filled by the callbacks in the order they run, which can differ from the order of the key
    // events.
    Strings calls;
};

// ---- Key sequences -------------------------------------------------------------------------------------------

struct SequenceCase {
    const char* name;
    // All steps are fed before the main queue runs once at the end, so the verdicts must not
    // depend on any posted callback having run.
    std::vector<Step> steps;
    Strings expectedCalls;  // in the order they ran; Control runs inside the tap callback, before posted tasks
    // This and the next field are compared after the main queue has been drained.
    bool cmdHeldAfter;
    bool switcherActiveAfter;
    // Rows may leave out the two defaulted fields, but only from the end. To turn the arrow
    // callbacks off a row must also spell out numberShortcuts, so the ending true, true, true,
    // false means Command held, switcher active, shortcuts on, arrows unset.
    bool numberShortcuts = true;
    bool arrowCallbacks = true;
};

// Escape and a digit both end the gesture but leave different states. After Escape a Tab with
// Command still down passes until another modifier event carrying Command arrives; after a digit
// the next Tab starts a new gesture at once, as Command still counts as held. In the Control row
// both "ctrl" entries come before "cmdTab" although Tab was pressed first, because "cmdTab" waits
// in the queue until all steps are fed.
const SequenceCase sequenceCases[] = {
    {"CommandTabTabTabShiftTabRelease",
     {{flagsChanged, leftCmd, cmd, pass},
      {keyDown, tab, cmd, swallow},
      {keyDown, tab, cmd, swallow},
      {keyDown, tab, cmd, swallow},
      {flagsChanged, leftShift, cmd | shift, pass},
      {keyDown, tab, cmd | shift, swallow},
      {flagsChanged, leftShift, cmd, pass},
      {keyDown, tab, cmd, swallow},
      {flagsChanged, leftCmd, 0, swallow}},
     {"cmdTab", "tab", "tab", "shiftTab", "tab", "cmdReleased"},
     false,
     false},
    {"RightCommandReleaseEndsTheGesture",
     {{flagsChanged, rightCmd, cmd, pass}, {keyDown, tab, cmd, swallow}, {flagsChanged, rightCmd, 0, swallow}},
     {"cmdTab", "cmdReleased"},
     false,
     false},
    {"EscapeThenTabWithCommandStillHeldPasses",
     {{flagsChanged, leftCmd, cmd, pass},
      {keyDown, tab, cmd, swallow},
      {keyDown, esc, cmd, swallow},
      {keyDown, tab, cmd, pass},
      {keyDown, tab, cmd, pass},
      {flagsChanged, leftCmd, 0, pass}},
     {"cmdTab", "esc"},
     false,
     false},
    {"CommandAgainAfterEscapeStartsAFreshGesture",
     {{flagsChanged, leftCmd, cmd, pass},
      {keyDown, tab, cmd, swallow},
      {keyDown, esc, cmd, swallow},
      {flagsChanged, leftShift, cmd | shift, pass},  // any modifier change carrying Command
      {keyDown, tab, cmd | shift, swallow}},
     {"cmdTab", "esc", "cmdTab"},
     true,
     true},
    {"CommandCPassesAndIsNoBlockedAttempt",
     {{flagsChanged, leftCmd, cmd, pass}, {keyDown, c, cmd, pass}, {flagsChanged, leftCmd, 0, pass}},
     {},
     false,
     false},
    {"LoneCommandTapIsABlockedAttempt",
     {{flagsChanged, leftCmd, cmd, pass}, {flagsChanged, leftCmd, 0, pass}},
     {"withoutKey"},
     false,
     false},
    {"ASecondCommandEventKeepsTheKeyMarker",
     {{flagsChanged, leftCmd, cmd, pass},
      {keyDown, c, cmd, pass},
      {flagsChanged, rightCmd, cmd, pass},  // the other Command key too: still held, marker kept
      {flagsChanged, rightCmd, 0, pass}},
     {},
     false,
     false},
    {"TwoLoneTapsReportTwice",
     {{flagsChanged, leftCmd, cmd, pass},
      {flagsChanged, leftCmd, 0, pass},
      {flagsChanged, leftCmd, cmd, pass},
      {flagsChanged, leftCmd, 0, pass}},
     {"withoutKey", "withoutKey"},
     false,
     false},
    {"ModifierChangeWithoutCommandWhileIdleReportsNothing",
     {{flagsChanged, leftShift, shift, pass}, {flagsChanged, leftShift, 0, pass}, {keyDown, tab, 0, pass}},
     {},
     false,
     false},
    {"ControlWhileSwitchingRunsInsideAndIsSwallowedItsReleasePasses",
     {{flagsChanged, leftCmd, cmd, pass},
      {keyDown, tab, cmd, swallow},
      {flagsChanged, leftCtrl, cmd | ctrl, swallow},
      {flagsChanged, leftCtrl, cmd, pass},
      {flagsChanged, rightCtrl, cmd | ctrl, swallow},
      {flagsChanged, rightCtrl, cmd, pass},
      {flagsChanged, leftShift, cmd | ctrl | shift, pass},  // Control flag, but not a Control key
      {flagsChanged, leftCmd, ctrl, swallow}},              // Command up while Control is down
     {"ctrl", "ctrl", "cmdTab", "cmdReleased"},
     false,
     false},
    {"ControlWhileIdlePasses",
     {{flagsChanged, leftCtrl, ctrl, pass},
      {flagsChanged, leftCtrl, 0, pass},
      {flagsChanged, leftCmd, cmd, pass},
      {flagsChanged, leftCtrl, cmd | ctrl, pass},
      {flagsChanged, leftCtrl, cmd, pass}},
     {},
     true,
     false},
    {"DigitsWithShortcutsOnEachEndTheirGesture",
     {{flagsChanged, leftCmd, cmd, pass},
      {keyDown, tab, cmd, swallow},
      {keyDown, digit0, cmd, swallow},
      {keyDown, digit9, cmd, pass},  // the gesture ended with the first digit
      {keyDown, tab, cmd, swallow},
      {keyDown, digit9, cmd, swallow},
      {keyDown, tab, cmd, swallow},
      {keyDown, digit5, cmd, swallow},
      {keyDown, tab, cmd, swallow},
      {keyDown, digit6, cmd, swallow},
      {keyDown, tab, cmd, swallow},
      {keyDown, digit1, cmd, swallow}},
     {"cmdTab", "number0", "cmdTab", "number9", "cmdTab", "number5", "cmdTab", "number6", "cmdTab", "number1"},
     true,
     false},
    // Regression: before the main queue ran, the release still counted as the end of a gesture and activated a
    // second time.
    {"DigitThenReleaseBeforeTheQueueRunsReportsOnlyTheDigit",
     {{flagsChanged, leftCmd, cmd, pass},
      {keyDown, tab, cmd, swallow},
      {keyDown, digit1, cmd, swallow},
      {flagsChanged, leftCmd, 0, pass}},
     {"cmdTab", "number1"},
     false,
     false},
    {"DigitsWithShortcutsOffPass",
     {{flagsChanged, leftCmd, cmd, pass},
      {keyDown, tab, cmd, swallow},
      {keyDown, digit0, cmd, pass},
      {keyDown, digit9, cmd, pass},
      {flagsChanged, leftCmd, 0, swallow}},
     {"cmdTab", "cmdReleased"},
     false,
     false,
     false},
    {"ArrowsWithCallbacksAreSwallowed",
     {{flagsChanged, leftCmd, cmd, pass},
      {keyDown, tab, cmd, swallow},
      {keyDown, left, cmd, swallow},
      {keyDown, right, cmd, swallow},
      {keyDown, down, cmd, swallow},
      {keyDown, up, cmd, swallow}},
     {"cmdTab", "left", "right", "down", "up"},
     true,
     true},
    {"ArrowsWithoutCallbacksPass",
     {{flagsChanged, leftCmd, cmd, pass},
      {keyDown, tab, cmd, swallow},
      {keyDown, left, cmd, pass},
      {keyDown, right, cmd, pass},
      {keyDown, down, cmd, pass},
      {keyDown, up, cmd, pass}},
     {"cmdTab"},
     true,
     true,
     true,
     false},
    {"QuitWhileSwitchingOtherLettersPass",
     {{flagsChanged, leftCmd, cmd, pass},
      {keyDown, tab, cmd, swallow},
      {keyDown, q, cmd, swallow},
      {keyDown, c, cmd, pass},
      {keyDown, tab, cmd, swallow}},
     {"cmdTab", "quit", "tab"},
     true,
     true},
    {"IdleKeysPassUntouched",
     {{keyDown, esc, 0, pass},
      {keyDown, q, 0, pass},
      {keyDown, digit1, 0, pass},
      {keyDown, left, 0, pass},
      {keyDown, tab, 0, pass},
      {keyDown, tab, shift, pass},
      {flagsChanged, leftCmd, cmd, pass},
      {keyDown, q, cmd, pass},  // Command-Q quits the front application as usual
      {keyDown, esc, cmd, pass},
      {keyDown, digit1, cmd, pass},
      {keyDown, up, cmd, pass},
      {flagsChanged, leftCmd, 0, pass}},
     {},
     false,
     false},
    {"ReleaseReportedWithAnotherKeyCodeKeepsSwitching",
     {{flagsChanged, leftCmd, cmd, pass},
      {keyDown, tab, cmd, swallow},
      {flagsChanged, leftShift, 0, pass},  // Command flag gone, but not from a Command key
      {keyDown, tab, 0, swallow},          // still held as far as the handler knows
      {flagsChanged, leftCmd, 0, swallow}},
     {"cmdTab", "tab", "cmdReleased"},
     false,
     false},
    {"OtherEventTypesPass",
     {{flagsChanged, leftCmd, cmd, pass},
      {keyDown, tab, cmd, swallow},
      {11, tab, cmd, pass},  // key up
      {0xFFFFFFFF, 0, 0, pass},
      {0, 0, 0, pass}},
     {"cmdTab"},
     true,
     true},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SequenceCase. Failure messages then show the row's name and not a dump of its bytes.
void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }

// The fixture already derives from the GoogleTest base class, so only the parameter interface is
// added. Using TestWithParam here would bring in that base a second time.
class KeySequenceTest : public KeyboardEventHandlerTest, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(KeySequenceTest, SwallowsPassesAndReports) {
    const auto& c = GetParam();
    // The handler reads this setting when a digit key arrives, so it has to be in place before the
    // steps are fed.
    Settings::shared().setShowNumberShortcuts(c.numberShortcuts);
    wireAll(c.arrowCallbacks);
    feed(c.steps);
    runMainQueue();
    EXPECT_EQ(calls, c.expectedCalls);
    EXPECT_EQ(handler->isCmdHeld, c.cmdHeldAfter);
    EXPECT_EQ(handler->isSwitcherActive, c.switcherActiveAfter);
    // No tap was started, so no monitor is waiting either, and an idle queue must be completely
    // empty.
    EXPECT_EQ(desktop.scheduler->pendingCount(), 0u);
}

// The row name becomes the last part of the test name, as in
// Gestures/KeySequenceTest.SwallowsPassesAndReports/LoneCommandTapIsABlockedAttempt. Names must
// therefore be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Gestures, KeySequenceTest, ::testing::ValuesIn(sequenceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Delivery of callbacks -----------------------------------------------------------------------------------

TEST_F(KeyboardEventHandlerTest, ControlRunsBeforeTheEventIsAnsweredEverythingElseAfter) {
    wireAll();
    bool activeWhenShown = false;
    // Replaces the recording callback, which is why "cmdTab" is missing from calls further down.
    // It captures a local by reference, so the queue has to be drained before the test returns.
    handler->onCmdTabPressed = [&] { activeWhenShown = handler->isSwitcherActive; };
    feed({{flagsChanged, leftCmd, cmd, pass}, {keyDown, tab, cmd, swallow}});
    EXPECT_FALSE(activeWhenShown) << "posted, not run inside the event";
    runMainQueue();
    EXPECT_TRUE(activeWhenShown) << "state changes are complete before a posted callback runs";

    feed({{flagsChanged, leftCtrl, cmd | ctrl, swallow}});
    // The entry is there although the queue has not been run since the event, which shows that the
    // callback ran inside handleEvent.
    EXPECT_EQ(calls, Strings{"ctrl"});
    EXPECT_EQ(desktop.scheduler->pendingCount(), 0u);

    // Unset, Control is still consumed while switching.
    handler->onCtrlPressed = nullptr;
    feed({{flagsChanged, rightCtrl, cmd | ctrl, swallow}});

    // Starts as true so that the check before the queue runs proves the callback is still waiting.
    // It can only turn false if both flags were already cleared when the callback ran.
    bool stateWhenReleased = true;
    handler->onCmdReleased = [&] { stateWhenReleased = handler->isCmdHeld || handler->isSwitcherActive; };
    feed({{flagsChanged, leftCmd, 0, swallow}});
    EXPECT_TRUE(stateWhenReleased);
    runMainQueue();
    EXPECT_FALSE(stateWhenReleased);
}

TEST_F(KeyboardEventHandlerTest, PostedTasksReadTheFieldWhenTheyRunArrowTasksKeepWhatWasSet) {
    wireAll();
    feed({{flagsChanged, leftCmd, cmd, pass}, {keyDown, tab, cmd, swallow}});
    runMainQueue();
    // Removes the "cmdTab" of the opening Tab, leaving only what the next three keys produce.
    calls.clear();

    // Three tasks are queued here and the callbacks change before any of them runs. Tab looks up
    // its field late and gets the replacement, the arrow runs the callback it took along at the
    // key press, and quit finds an empty field.
    feed({{keyDown, tab, cmd, swallow}, {keyDown, left, cmd, swallow}, {keyDown, q, cmd, swallow}});
    handler->onTabPressed = [this] { calls.push_back("tab(replaced)"); };
    handler->onArrowLeft = [this] { calls.push_back("left(replaced)"); };
    handler->onQuitPressed = nullptr;  // cleared before the task ran: nothing runs
    runMainQueue();
    EXPECT_EQ(calls, (Strings{"tab(replaced)", "left"}));
}

TEST_F(KeyboardEventHandlerTest, TasksPostedBeforeTheHandlerWentAwayDoNothing) {
    wireAll();
    feed({{flagsChanged, leftCmd, cmd, pass}, {keyDown, tab, cmd, swallow}, {keyDown, right, cmd, swallow},
          {keyDown, digit1, cmd, swallow}});
    // With the fixture's and the shared reference gone nothing owns the handler, so the queued
    // tasks must not have kept it alive themselves.
    handler.reset();
    KeyboardEventHandler::resetShared();
    // Three tasks remain, for the first Tab, the right arrow and the digit; the Command press
    // posts none. They still run, but even the arrow task, which carries its own callback, must
    // not call it.
    EXPECT_EQ(runMainQueue(), 3u);
    EXPECT_TRUE(calls.empty());
}

TEST_F(KeyboardEventHandlerTest, NumberShortcutSettingIsReadAtEachKeyPress) {
    wireAll();
    feed({{flagsChanged, leftCmd, cmd, pass}, {keyDown, tab, cmd, swallow}});
    Settings::shared().setShowNumberShortcuts(false);
    // A digit that passes because shortcuts are off leaves the gesture open, so the same key can
    // still end it once the setting is back on.
    feed({{keyDown, digit1, cmd, pass}});
    Settings::shared().setShowNumberShortcuts(true);
    feed({{keyDown, digit1, cmd, swallow}});
    runMainQueue();
    EXPECT_EQ(calls, (Strings{"cmdTab", "number1"}));
}

TEST_F(KeyboardEventHandlerTest, ControllerClearingTheGestureAfterADigitLeavesCommandHeld) {
    wireAll();
    // Takes the place of the recording callback, so no "number5" appears in calls. It clears a
    // flag that the digit has already cleared, which must not disturb the held state of Command.
    handler->onNumberPressed = [this](int) { handler->isSwitcherActive = false; };
    feed({{flagsChanged, leftCmd, cmd, pass}, {keyDown, tab, cmd, swallow}, {keyDown, digit5, cmd, swallow}});
    runMainQueue();
    // Command is still down: its release now passes and reports nothing; a new Tab starts again.
    feed({{keyDown, tab, cmd, swallow}});
    // Clears only the active flag, as a controller would. The "cmdTab" posted by the Tab just
    // before is still in the queue and is delivered by the next run, giving the second entry in
    // calls.
    handler->isSwitcherActive = false;
    feed({{flagsChanged, leftCmd, 0, pass}});
    runMainQueue();
    EXPECT_EQ(calls, (Strings{"cmdTab", "cmdTab"}));
    EXPECT_FALSE(handler->isCmdHeld);
}

// ---- The tap --------------------------------------------------------------------------------------------------

TEST_F(KeyboardEventHandlerTest, StartInstallsAttachesAndEnablesTheTap) {
    // Asserted because the checks below dereference the tap.
    ASSERT_TRUE(startTap());
    ASSERT_TRUE(tap);
    EXPECT_EQ(handler->eventTap.load(), tap);
    EXPECT_EQ(handler->runLoopSource, tap);
    // The order matters here: the tap is attached to the run loop before it is enabled.
    EXPECT_EQ(tap->operations(), (std::vector<Op>{Op::attach, Op::enable}));
    EXPECT_EQ(desktop.log->lines(), Strings{"CGEventTap開始: Cmd+Tab傍受を有効化"});
    EXPECT_EQ(desktop.permissions->trustChecks, 1u);
}

TEST_F(KeyboardEventHandlerTest, TapCallbackLogsTheTypeAndAnswersWithTheHandlersVerdict) {
    wireAll();
    ASSERT_TRUE(startTap());
    desktop.log->clear();
    // inject() gives the callback's answer, or an empty optional if the event was not delivered.
    // Comparing with a filled optional therefore checks both delivery and verdict.
    EXPECT_EQ(tap->inject({flagsChanged, leftCmd, cmd}), std::optional<bool>(true));
    EXPECT_EQ(tap->inject({keyDown, tab, cmd}), std::optional<bool>(false));
    EXPECT_EQ(tap->inject({keyDown, c, cmd}), std::optional<bool>(true));
    EXPECT_EQ(tap->inject({flagsChanged, leftCmd, 0}), std::optional<bool>(false));
    // Switching the tap off this way also sends a notice through the callback. The log prints the
    // type as a signed number, so this notice reads -1 and the timeout notice in the next test
    // reads -2.
    tap->disableBySystem(SimEventTap::Disable::byUserInput);
    EXPECT_EQ(desktop.log->lines(), (Strings{
                                        "[Pavlune][TAP] callback type=12",
                                        "[Pavlune][TAP] callback type=10",
                                        "[Pavlune][TAP] callback type=10",
                                        "[Pavlune][TAP] callback type=12",
                                        "[Pavlune][TAP] callback type=-1",
                                    }));
    runMainQueue();
    EXPECT_EQ(calls, (Strings{"cmdTab", "cmdReleased"}));
}

TEST_F(KeyboardEventHandlerTest, TimeoutNoticeReenablesOnlyATapThatIsReallyOff) {
    ASSERT_TRUE(startTap());
    desktop.log->clear();

    // Still on: passed back, nothing touched.
    EXPECT_TRUE(handler->handleEvent({platform::tapDisabledByTimeoutEventType, 0, 0}));
    // The single enable is the one from start(), so the notice alone did not trigger another.
    EXPECT_EQ(tap->count(Op::enable), 1u);
    EXPECT_TRUE(desktop.log->lines().empty());

    // Switched off by the system for a slow callback: the notice comes through the tap.
    tap->disableBySystem(SimEventTap::Disable::byTimeout);
    // The tap is on again although neither the main queue nor the clock has moved, so the callback
    // itself re-enabled it and the five-second monitor played no part.
    EXPECT_TRUE(tap->isEnabled());
    EXPECT_EQ(desktop.log->lines(), (Strings{"[Pavlune][TAP] callback type=-2", "CGEventTapが無効化されていたため再有効化"}));

    // Switched off by user input: ignored here (the monitor turns it back on).
    desktop.log->clear();
    tap->disableBySystem(SimEventTap::Disable::byUserInput);
    EXPECT_FALSE(tap->isEnabled());
    EXPECT_EQ(desktop.log->lines(), Strings{"[Pavlune][TAP] callback type=-1"});
}

TEST_F(KeyboardEventHandlerTest, TimeoutNoticeWithoutATapIsPassedBack) {
    // Handled directly, as there is no tap to deliver it. The answer must be true and nothing may
    // be logged, since there is nothing to switch on.
    EXPECT_TRUE(handler->handleEvent({platform::tapDisabledByTimeoutEventType, 0, 0}));
    EXPECT_TRUE(desktop.log->lines().empty());
}

TEST_F(KeyboardEventHandlerTest, MonitorReportsEveryFiveSecondsAndSwitchesTheTapBackOn) {
    ASSERT_TRUE(startTap());
    desktop.log->clear();
    // One second short of the interval, so the monitor must not have reported yet; the next second
    // completes the five.
    desktop.scheduler->advance(4.0);
    EXPECT_TRUE(desktop.log->lines().empty());
    desktop.scheduler->advance(1.0);
    EXPECT_EQ(desktop.log->lines(), Strings{"[Pavlune][TAP-MONITOR] tapIsEnabled=true"});

    // No notice is sent in this mode, so only the monitor can find out. Its tick at 10 seconds
    // logs false and switches the tap on, and the tick at 15 seconds logs true again.
    tap->disableBySystem(SimEventTap::Disable::silently);
    desktop.scheduler->advance(5.0);
    EXPECT_TRUE(tap->isEnabled());
    desktop.scheduler->advance(5.0);
    EXPECT_EQ(desktop.log->lines(), (Strings{
                                        "[Pavlune][TAP-MONITOR] tapIsEnabled=true",
                                        "[Pavlune][TAP-MONITOR] tapIsEnabled=false",
                                        "[Pavlune][TAP-MONITOR] tap re-enabled",
                                        "[Pavlune][TAP-MONITOR] tapIsEnabled=true",
                                    }));

    // Once the tap is gone the monitor ends at its next wake-up and says nothing.
    handler->stop();
    desktop.log->clear();
    desktop.scheduler->advance(60.0);
    EXPECT_TRUE(desktop.log->lines().empty());
    // An empty queue shows that the monitor did not schedule another wake-up, not merely that it
    // kept quiet.
    EXPECT_EQ(desktop.scheduler->pendingCount(), 0u);
}

TEST_F(KeyboardEventHandlerTest, MonitorEndsWhenTheHandlerIsGone) {
    ASSERT_TRUE(startTap());
    desktop.log->clear();
    // stop() is not called, so the monitor has to notice by itself that the handler no longer
    // exists. If it held an owning reference, it would keep the handler alive and go on logging.
    handler.reset();
    KeyboardEventHandler::resetShared();
    desktop.scheduler->advance(30.0);
    EXPECT_TRUE(desktop.log->lines().empty());
    EXPECT_EQ(desktop.scheduler->pendingCount(), 0u);
}

TEST_F(KeyboardEventHandlerTest, StartFailsWithoutTrustAndCreatesNoTap) {
    desktop.permissions->trusted = false;
    EXPECT_FALSE(startTap());
    // Trust is checked before any attempt to create a tap, so a refusal leaves the count at zero.
    EXPECT_EQ(desktop.eventTaps->creationAttempts(), 0u);
    EXPECT_FALSE(handler->eventTap.load());
    EXPECT_EQ(desktop.log->lines(), Strings{"アクセシビリティ権限がありません"});
    desktop.scheduler->advance(30.0);
    EXPECT_EQ(desktop.log->lines().size(), 1u) << "no monitor without a tap";
}

TEST_F(KeyboardEventHandlerTest, StartFailsWhenTheTapCannotBeCreated) {
    desktop.eventTaps->failCreation = true;
    EXPECT_FALSE(startTap());
    // One attempt shows that the trust check was passed and that creation was not retried.
    EXPECT_EQ(desktop.eventTaps->creationAttempts(), 1u);
    EXPECT_FALSE(handler->eventTap.load());
    EXPECT_FALSE(handler->runLoopSource);
    EXPECT_EQ(desktop.log->lines(), Strings{"CGEventTapの作成に失敗しました"});
    // Far beyond several monitor intervals; the log stays at the one failure line because a failed
    // start leaves no monitor behind.
    desktop.scheduler->advance(30.0);
    EXPECT_EQ(desktop.log->lines().size(), 1u);
}

TEST_F(KeyboardEventHandlerTest, StartWithoutPlatformServicesFailsSafely) {
    // Changing the fixture's copy has no effect until installServices() is called with it, hence
    // the call after each change.
    desktop.services.permissions = nullptr;
    platform::installServices(desktop.services);
    EXPECT_FALSE(handler->start());
    // Permissions have to come back first, or the second start would stop at the trust check and
    // not reach the missing tap service.
    desktop.services.permissions = desktop.permissions;
    desktop.services.eventTaps = nullptr;
    platform::installServices(desktop.services);
    EXPECT_FALSE(handler->start());
    // A missing service gives the same message as a refusal from that service, one line for each
    // failed start.
    EXPECT_EQ(desktop.log->lines(), (Strings{"アクセシビリティ権限がありません", "CGEventTapの作成に失敗しました"}));
}

TEST_F(KeyboardEventHandlerTest, StopSwitchesTheTapOffAndForgetsTheGesture) {
    wireAll();
    ASSERT_TRUE(startTap());
    tap->inject({flagsChanged, leftCmd, cmd});
    // Shift goes down only to set isShiftHeld, which must survive the stop() below while the other
    // two flags are cleared.
    tap->inject({flagsChanged, leftShift, cmd | shift});
    tap->inject({keyDown, tab, cmd | shift});
    ASSERT_TRUE(handler->isSwitcherActive);
    desktop.log->clear();

    handler->stop();
    // The tap is switched off before it is detached, the reverse of the order used by start().
    EXPECT_EQ(tap->operations(), (std::vector<Op>{Op::attach, Op::enable, Op::disable, Op::detach}));
    EXPECT_FALSE(handler->eventTap.load());
    EXPECT_FALSE(handler->runLoopSource);
    EXPECT_FALSE(handler->isCmdHeld);
    EXPECT_FALSE(handler->isSwitcherActive);
    EXPECT_TRUE(handler->isShiftHeld) << "Shift is not part of the gesture state";
    EXPECT_EQ(desktop.log->lines(), Strings{"CGEventTap停止"});
    EXPECT_EQ(tap->inject({flagsChanged, leftCmd, 0}), std::nullopt) << "no longer delivered";

    // A timeout notice that arrives late finds no tap to switch on.
    EXPECT_TRUE(handler->handleEvent({platform::tapDisabledByTimeoutEventType, 0, 0}));
    // Still the one enable from start(), so the late notice did not bring the stopped tap back to
    // life.
    EXPECT_EQ(tap->count(Op::enable), 1u);
}

TEST_F(KeyboardEventHandlerTest, StopWithoutStartOnlyLogs) {
    // Stopping with no tap must get past the missing tap and still write its usual line.
    handler->stop();
    EXPECT_EQ(desktop.log->lines(), Strings{"CGEventTap停止"});
}

TEST_F(KeyboardEventHandlerTest, AFreshInstanceIsIdleWithNoCallbacks) {
    EXPECT_FALSE(handler->isCmdHeld || handler->isShiftHeld || handler->isSwitcherActive ||
                 handler->sawKeyDownWhileCmdHeld);
    EXPECT_FALSE(handler->onCmdTabPressed || handler->onCtrlPressed || handler->onCmdReleasedWithoutKey ||
                 handler->onNumberPressed);
    EXPECT_FALSE(handler->eventTap.load());
    // Unset callbacks: the gesture is still recognised and swallowed, nothing runs.
    feed({{flagsChanged, leftCmd, cmd, pass}, {keyDown, tab, cmd, swallow}, {keyDown, q, cmd, swallow},
          {flagsChanged, leftCtrl, cmd | ctrl, swallow}, {flagsChanged, leftCmd, 0, swallow}});
    // The first Tab, quit and the Command release each post a task even though no callback is set,
    // since the field is looked up only when the task runs. Control posts nothing, so the total is
    // three.
    EXPECT_EQ(runMainQueue(), 3u);
}

}  // namespace
}  // namespace pavlune
