// The X11 key source under a real X server and window manager, feeding the real key state machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/x11/EwmhConnection.h"
#include "platform/posix/PollFdEventLoop.h"
#include "platform/x11/X11KeySource.h"
#include "platform/x11/X11Permissions.h"
#include "settings/Settings.h"
#include "support/GestureLog.h"
#include "support/SimFixture.h"
#include "support/x11/ChildProcess.h"
#include "support/x11/SettingsKeySource.h"
#include "support/x11/XSession.h"
#include "support/x11/XTestKeyboard.h"
#include "platform/KeyCodes.h"
#include "switcher/KeyboardEventHandler.h"

namespace pavlune::test {
namespace {

using namespace std::chrono_literals;
using platform::KeyEvent;

constexpr auto keyDown = platform::keyDownEventType, flagsChanged = platform::flagsChangedEventType;
constexpr auto shift = platform::shiftFlag, command = platform::commandFlag;
constexpr auto tab = platform::tabKeyCode, leftCmd = platform::leftCmdKeyCode, leftShift = platform::leftShiftKeyCode;
// X: typed after each scenario; once it has arrived everywhere, so has everything typed before it.
constexpr const char* sentinelKey = "AB02";
constexpr std::uint16_t sentinelCode = 7;

struct Seen {
    KeyEvent event;
    bool passed;
    bool operator==(const Seen& other) const {
        return event.type == other.event.type && event.keyCode == other.event.keyCode &&
               event.flags == other.event.flags && passed == other.passed;
    }
};

std::ostream& operator<<(std::ostream& out, const Seen& seen) {
    return out << "{type " << seen.event.type << ", key " << seen.event.keyCode << ", flags 0x" << std::hex
               << seen.event.flags << std::dec << (seen.passed ? ", passed}" : ", swallowed}");
}

// Hands the real tap a callback that also notes every event and its verdict.
class RecordingTapService : public platform::EventTapService {
public:
    RecordingTapService(std::shared_ptr<platform::EventTapService> inner, std::vector<Seen>& seen)
        : inner_(std::move(inner)), seen_(seen) {}
    std::shared_ptr<platform::EventTap> createTap(Callback callback) override {
        return inner_->createTap([this, callback](const KeyEvent& event) {
            const bool passed = callback(event);
            seen_.push_back({event, passed});
            return passed;
        });
    }

private:
    std::shared_ptr<platform::EventTapService> inner_;
    std::vector<Seen>& seen_;
};

class X11KeySourceTest : public SimFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(session.start()) << session.error();
        keyboard = std::make_unique<XTestKeyboard>(session.display());
        ASSERT_TRUE(keyboard->isOpen());
        KeyboardEventHandler::resetShared();
    }

    void TearDown() override {
        if (HasFailure()) std::cerr << "events the tap reported: " << ::testing::PrintToString(seen) << "\n";
        if (started) KeyboardEventHandler::shared()->stop();
        KeyboardEventHandler::resetShared();
    }

    // Starts the key state machine on the X11 tap, with each gesture noted by name.
    bool startHandler() {
        auto& services = platform::services();
        services.eventTaps =
            std::make_shared<RecordingTapService>(settingsKeySource(session.display(), loop), seen);
        services.permissions = std::make_shared<platform::x11::X11Permissions>(session.display());
        auto handler = KeyboardEventHandler::shared();
        gestureLog.attach(*handler);
        started = handler->start();
        return started;
    }

    void startRecorder() {
        recorder = session.spawn({PAVLUNE_E2E_KEYRECORDER});
        ASSERT_TRUE(recorder);
        ASSERT_TRUE(recorder->waitForLine("ready", 10s));
    }

    std::unique_ptr<ChildProcess> startGrabber(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{PAVLUNE_E2E_KEYGRABBER};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        auto grabber = session.spawn(argv, {{}, true});
        EXPECT_TRUE(grabber && grabber->waitForLine("grabbed", 10s));
        return grabber;
    }

    // Runs the tap's loop and the main queue until the condition holds.
    bool pumpUntil(const std::function<bool()>& condition) {
        return loop->runUntil(
            [&] {
                desktop.scheduler->runUntilIdle();
                return condition();
            },
            10s);
    }

    bool sawEvent(std::uint32_t type, std::uint16_t code, std::uint64_t flags) const {
        return std::any_of(seen.begin(), seen.end(), [&](const Seen& s) {
            return s.event.type == type && s.event.keyCode == code && s.event.flags == flags;
        });
    }

    // Taps the key and waits until the tap has reported it, as a person's pace would allow.
    void tapAndSee(const std::string& key, std::uint16_t code) {
        const std::size_t before = seen.size();
        keyboard->tap(key);
        EXPECT_TRUE(pumpUntil([&] {
            return std::any_of(seen.begin() + static_cast<std::ptrdiff_t>(before), seen.end(),
                               [&](const Seen& s) { return s.event.keyCode == code; });
        })) << key;
    }

    // Taps the key and waits until the tap has reported something new, whatever key code it carries.
    void tapAndWait(const std::string& key) {
        const std::size_t before = seen.size();
        keyboard->tap(key);
        EXPECT_TRUE(pumpUntil([&] { return seen.size() > before; })) << key;
    }

    // The gesture's end lets its grabs go without waiting for the server, as a person's next key comes much
    // later; XTEST's next key could otherwise overtake the release.
    void awaitSwitchingGrabsGone(const std::vector<std::string>& keys) {
        for (const auto& key : keys) {
            EXPECT_TRUE(keyboard->waitUntilNotGrabbed(key, keyboard->keymap().switcherMask())) << key;
        }
    }

    // Types the sentinel and returns the keys (XKB names) the recorder saw pressed before it.
    std::vector<std::string> finishAndCollectPresses() {
        keyboard->tap(sentinelKey);
        EXPECT_TRUE(pumpUntil([&] { return sawEvent(keyDown, sentinelCode, 0); }));
        std::vector<std::string> presses;
        const std::string sentinel = "press " + std::to_string(keyboard->keycode(sentinelKey));
        while (auto line = recorder->readLine(10s)) {
            if (*line == sentinel) return presses;
            if (line->rfind("press ", 0) == 0) presses.push_back(nameOf(std::stoi(line->substr(6))));
        }
        ADD_FAILURE() << "the recorder never saw the sentinel key";
        return presses;
    }

    std::string nameOf(int keycode) const {
        for (const char* name : {"LWIN", "LALT", "TAB", "LFSH", "LCTL", "RGHT", "LEFT", "UP", "DOWN", "ESC", "AD01",
                                 "AC01", "AB03", "AE03", "CAPS", "NMLK", "MENU", "LVL3"}) {
            if (keyboard->keycode(name) == keycode) return name;
        }
        return std::to_string(keycode);
    }

    XSession session;
    std::unique_ptr<XTestKeyboard> keyboard;
    std::shared_ptr<platform::posix::PollFdEventLoop> loop = std::make_shared<platform::posix::PollFdEventLoop>();
    std::unique_ptr<ChildProcess> recorder;
    std::vector<Seen> seen;
    GestureLog gestureLog;
    std::vector<std::string>& gestures = gestureLog.names;
    bool started = false;
};

struct ModifierCase {
    const char* preference;
    const char* key;
};

class X11KeySourceModifierTest : public X11KeySourceTest, public ::testing::WithParamInterface<ModifierCase> {};

TEST_P(X11KeySourceModifierTest, HotkeyDrivesTheGestureAndTabNeverReachesTheFocusedWindow) {
    Settings::shared().setSwitcherModifier(GetParam().preference);
    startRecorder();
    ASSERT_TRUE(startHandler());
    const std::string modifier = GetParam().key;

    keyboard->press(modifier);
    keyboard->tap("TAB");
    keyboard->tap("TAB");
    keyboard->press("LFSH");
    keyboard->tap("TAB");
    keyboard->release("LFSH");
    keyboard->release(modifier);

    EXPECT_EQ(finishAndCollectPresses(), (std::vector<std::string>{modifier, "LFSH"}));
    const std::vector<Seen> expected{
        {{flagsChanged, leftCmd, command}, true},        {{keyDown, tab, command}, false},
        {{keyDown, tab, command}, false},            {{flagsChanged, leftShift, command | shift}, true},
        {{keyDown, tab, command | shift}, false},    {{flagsChanged, leftShift, command}, true},
        {{flagsChanged, leftCmd, 0}, false},             {{keyDown, sentinelCode, 0}, true},
    };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(gestures, (std::vector<std::string>{"cmdTab", "tab", "shiftTab", "cmdReleased"}));
}

INSTANTIATE_TEST_SUITE_P(Modifiers, X11KeySourceModifierTest,
                         ::testing::Values(ModifierCase{"super", "LWIN"}, ModifierCase{"alt", "LALT"}),
                         [](const auto& info) { return std::string(info.param.preference); });

TEST_F(X11KeySourceTest, WhileSwitchingOnlyTheSwitcherKeysAreConsumedAndTheyAreFreedAfterwards) {
    Settings::shared().setShowNumberShortcuts(false);
    startRecorder();
    ASSERT_TRUE(startHandler());

    keyboard->press("LWIN");
    for (const char* key : {"TAB", "RGHT", "LEFT", "DOWN", "UP", "AC01", "AD01", "LCTL", "AE03"}) tapAndWait(key);
    keyboard->release("LWIN");
    ASSERT_TRUE(pumpUntil([&] { return sawEvent(flagsChanged, leftCmd, 0); }));
    awaitSwitchingGrabsGone({"AD01", "RGHT"});
    // Idle again: Super-Q, Super-Right and Escape belong to the focused window.
    keyboard->press("LWIN");
    keyboard->tap("AD01");
    keyboard->tap("RGHT");
    keyboard->release("LWIN");
    keyboard->tap("ESC");

    EXPECT_EQ(finishAndCollectPresses(),
              (std::vector<std::string>{"LWIN", "AC01", "AE03", "LWIN", "AD01", "RGHT", "ESC"}));
    EXPECT_EQ(gestures, (std::vector<std::string>{"cmdTab", "right", "left", "down", "up", "quit", "ctrl",
                                                  "cmdReleased"}));
}

struct EndingCase {
    const char* name;
    const char* key;
    std::uint16_t code;
    const char* gesture;
};

class X11KeySourceEndingTest : public X11KeySourceTest, public ::testing::WithParamInterface<EndingCase> {};

// Regression guard: the switching grabs must go with the gesture, even while the modifier is still held.
TEST_P(X11KeySourceEndingTest, GestureEndedByAKeyFreesTheSwitchingKeys) {
    Settings::shared().setShowNumberShortcuts(true);
    startRecorder();
    ASSERT_TRUE(startHandler());

    keyboard->press("LWIN");
    tapAndSee("TAB", tab);
    tapAndSee(GetParam().key, GetParam().code);
    awaitSwitchingGrabsGone({"RGHT"});
    keyboard->tap("RGHT");
    keyboard->release("LWIN");

    EXPECT_EQ(finishAndCollectPresses(), (std::vector<std::string>{"LWIN", "RGHT"}));
    EXPECT_EQ(gestures, (std::vector<std::string>{"cmdTab", GetParam().gesture}));
}

INSTANTIATE_TEST_SUITE_P(EndingKeys, X11KeySourceEndingTest,
                         ::testing::Values(EndingCase{"Escape", "ESC", platform::escKeyCode, "esc"},
                                           EndingCase{"Digit", "AE03", platform::digitKeyCodes[3], "number 3"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(X11KeySourceTest, IdleModifierShortcutIsSeenAsAKeyAndLeftToTheFocusedWindow) {
    startRecorder();
    ASSERT_TRUE(startHandler());

    keyboard->press("LWIN");
    keyboard->tap("AB03");
    keyboard->release("LWIN");

    EXPECT_EQ(finishAndCollectPresses(), (std::vector<std::string>{"LWIN", "AB03"}));
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](const Seen& s) { return s.passed; }));
    EXPECT_TRUE(sawEvent(keyDown, 8, command));
    EXPECT_TRUE(gestures.empty()) << "a shortcut of another application is no blocked switcher attempt";
}

class X11KeySourceLockTest : public X11KeySourceTest,
                             public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(X11KeySourceLockTest, HotkeyWorksWithLocksOn) {
    startRecorder();
    ASSERT_TRUE(startHandler());
    for (const auto& lock : GetParam()) keyboard->tap(lock);

    keyboard->press("LWIN");
    tapAndSee("TAB", tab);
    tapAndSee("RGHT", platform::arrowRightKeyCode);
    keyboard->release("LWIN");
    for (const auto& lock : GetParam()) keyboard->tap(lock);

    auto presses = finishAndCollectPresses();
    EXPECT_EQ(std::count(presses.begin(), presses.end(), "TAB"), 0);
    EXPECT_EQ(std::count(presses.begin(), presses.end(), "RGHT"), 0);
    EXPECT_EQ(gestures, (std::vector<std::string>{"cmdTab", "right", "cmdReleased"}));
}

// The gesture grabs its keys for the locks as they stand at its start; a lock toggled during it is covered as
// soon as its state arrives.
TEST_P(X11KeySourceLockTest, LocksToggledDuringTheGestureLeaveTheSwitchingKeysToTheSwitcher) {
    startRecorder();
    ASSERT_TRUE(startHandler());

    keyboard->press("LWIN");
    tapAndSee("TAB", tab);
    for (const auto& lock : GetParam()) tapAndWait(lock);
    tapAndSee("RGHT", platform::arrowRightKeyCode);
    keyboard->release("LWIN");
    for (const auto& lock : GetParam()) keyboard->tap(lock);

    auto presses = finishAndCollectPresses();
    EXPECT_EQ(std::count(presses.begin(), presses.end(), "RGHT"), 0);
    EXPECT_EQ(gestures, (std::vector<std::string>{"cmdTab", "right", "cmdReleased"}));
}

INSTANTIATE_TEST_SUITE_P(Locks, X11KeySourceLockTest,
                         ::testing::Values(std::vector<std::string>{"CAPS"}, std::vector<std::string>{"NMLK"},
                                           std::vector<std::string>{"CAPS", "NMLK"}));

// Regression: the server announces a new keyboard at the first key another device types (a second keyboard, or
// XTEST here). The tap released and took its grabs again at each such notice, and a Super+Tab typed meanwhile
// went to the focused window. A map that does move the switcher's keys still renews them.
TEST_F(X11KeySourceTest, AnotherKeyboardTypingLeavesTheGrabsInPlace) {
    const std::string renewed = "[Pavlune][TAP] the keyboard map moved the switcher's keys; their grabs are taken again";
    startRecorder();
    ASSERT_TRUE(startHandler());

    tapAndWait("AB03");  // the session's first XTEST key
    keyboard->press("LWIN");
    tapAndSee("TAB", tab);
    keyboard->release("LWIN");
    EXPECT_EQ(finishAndCollectPresses(), (std::vector<std::string>{"AB03", "LWIN"}));
    EXPECT_EQ(gestures, (std::vector<std::string>{"cmdTab", "cmdReleased"}));
    EXPECT_EQ(desktop.log->count(renewed), 0u);

    auto setxkbmap = session.spawn({"setxkbmap", "-option", "caps:super"});
    ASSERT_TRUE(setxkbmap);
    ASSERT_EQ(setxkbmap->waitForExit(10s), 0);
    EXPECT_TRUE(pumpUntil([&] { return desktop.log->count(renewed) == 1; }));
}

struct RemappedModifierCase {
    const char* name;
    const char* option;  // setxkbmap -option
    const char* key;     // the key that now sets Super's modifier bit
};

void PrintTo(const RemappedModifierCase& c, std::ostream* out) { *out << c.name; }

class X11KeySourceRemappedModifierTest : public X11KeySourceTest,
                                         public ::testing::WithParamInterface<RemappedModifierCase> {};

// Regression: only the Super keys counted as the modifier, so releasing another key on its bit left the gesture
// running, and later plain Tabs were both consumed and typed.
TEST_P(X11KeySourceRemappedModifierTest, ReleasingTheLastKeyOnTheModifierBitEndsTheGesture) {
    auto setxkbmap = session.spawn({"setxkbmap", "-option", GetParam().option});
    ASSERT_TRUE(setxkbmap);
    ASSERT_EQ(setxkbmap->waitForExit(10s), 0) << "setxkbmap -option " << GetParam().option;
    startRecorder();
    ASSERT_TRUE(startHandler());
    const std::string key = GetParam().key;

    keyboard->press(key);
    tapAndWait("TAB");
    keyboard->release(key);
    EXPECT_TRUE(pumpUntil([&] { return gestures.size() == 2; }));
    keyboard->tap("TAB");
    // Held together with Super: releasing one of them keeps the gesture, the last one ends it.
    keyboard->press("LWIN");
    keyboard->press(key);
    tapAndWait("TAB");
    keyboard->release("LWIN");
    tapAndWait("TAB");
    keyboard->release(key);

    EXPECT_EQ(finishAndCollectPresses(), (std::vector<std::string>{key, "TAB", "LWIN", key}));
    EXPECT_EQ(gestures, (std::vector<std::string>{"cmdTab", "cmdReleased", "cmdTab", "tab", "cmdReleased"}));
}

INSTANTIATE_TEST_SUITE_P(Options, X11KeySourceRemappedModifierTest,
                         ::testing::Values(RemappedModifierCase{"CapsAsSuper", "caps:super", "CAPS"},
                                           RemappedModifierCase{"MenuAsSuper", "altwin:menu_win", "MENU"},
                                           RemappedModifierCase{"CapsAsHyperOnSupersBit", "caps:hyper", "CAPS"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Regression: the permanent hotkey grab kept a Tab typed after Escape while Super was still down, although the
// key state machine lets it through.
TEST_F(X11KeySourceTest, TabAfterEscapeReachesTheFocusedWindowUntilTheModifiersChange) {
    startRecorder();
    ASSERT_TRUE(startHandler());

    keyboard->press("LWIN");
    tapAndWait("TAB");
    tapAndWait("ESC");
    tapAndWait("TAB");
    tapAndWait("TAB");
    // A modifier change that still carries Super makes Tab the switcher's again (once the tap has seen it).
    keyboard->press("LFSH");
    ASSERT_TRUE(pumpUntil([&] { return sawEvent(flagsChanged, leftShift, command | shift); }));
    tapAndWait("TAB");
    keyboard->release("LFSH");
    keyboard->release("LWIN");
    keyboard->press("LWIN");
    tapAndWait("TAB");
    keyboard->release("LWIN");

    EXPECT_EQ(finishAndCollectPresses(), (std::vector<std::string>{"LWIN", "TAB", "TAB", "LFSH", "LWIN"}));
    EXPECT_EQ(gestures,
              (std::vector<std::string>{"cmdTab", "esc", "cmdTab", "cmdReleased", "cmdTab", "cmdReleased"}));
}

struct ExtraModifierCase {
    const char* name;
    std::vector<std::string> locks;  // tapped on before and off after
    std::vector<std::string> held;   // held down with Super
    bool heldFromTheSecondKey = false;  // pressed once the gesture runs, at a person's pace
};

void PrintTo(const ExtraModifierCase& c, std::ostream* out) { *out << c.name; }

class X11KeySourceExtraModifierTest : public X11KeySourceTest,
                                      public ::testing::WithParamInterface<ExtraModifierCase> {};

// Regression: with a modifier besides Shift and Control held, Super+Tab started the gesture while the Tab also
// reached the focused window. Every key is either consumed or passed, whatever else is held.
TEST_P(X11KeySourceExtraModifierTest, SwitcherKeysAreConsumedWhateverElseIsHeld) {
    startRecorder();
    ASSERT_TRUE(startHandler());
    for (const auto& lock : GetParam().locks) keyboard->tap(lock);
    const bool later = GetParam().heldFromTheSecondKey;
    if (!later) {
        for (const auto& key : GetParam().held) keyboard->press(key);
    }

    keyboard->press("LWIN");
    tapAndWait("TAB");
    for (const auto& key : later ? GetParam().held : std::vector<std::string>{}) {
        const std::size_t before = seen.size();
        keyboard->press(key);
        ASSERT_TRUE(pumpUntil([&] { return seen.size() > before; })) << key;
    }
    tapAndWait("RGHT");
    tapAndWait("AC01");
    keyboard->release("LWIN");
    for (auto key = GetParam().held.rbegin(); key != GetParam().held.rend(); ++key) keyboard->release(*key);
    for (const auto& lock : GetParam().locks) keyboard->tap(lock);

    auto presses = finishAndCollectPresses();
    EXPECT_EQ(std::count(presses.begin(), presses.end(), "TAB"), 0);
    EXPECT_EQ(std::count(presses.begin(), presses.end(), "RGHT"), 0);
    EXPECT_EQ(std::count(presses.begin(), presses.end(), "AC01"), 1);
    EXPECT_EQ(gestures, (std::vector<std::string>{"cmdTab", "right", "cmdReleased"}));
}

INSTANTIATE_TEST_SUITE_P(
    Combinations, X11KeySourceExtraModifierTest,
    ::testing::Values(ExtraModifierCase{"Alt", {}, {"LALT"}}, ExtraModifierCase{"Level3", {}, {"LVL3"}},
                      ExtraModifierCase{"ControlAlt", {}, {"LCTL", "LALT"}},
                      ExtraModifierCase{"AltWithCapsLock", {"CAPS"}, {"LALT"}},
                      ExtraModifierCase{"ShiftAltWithNumLock", {"NMLK"}, {"LFSH", "LALT"}},
                      ExtraModifierCase{"AltAddedWhileSwitching", {}, {"LALT"}, true},
                      ExtraModifierCase{"Level3AddedWhileSwitchingWithCapsLock", {"CAPS"}, {"LVL3"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A combination another client holds is that client's: the switcher neither starts nor consumes anything with it.
TEST_F(X11KeySourceTest, CombinationHeldByAnotherClientStartsNothing) {
    auto other = startGrabber({"key", std::to_string(keyboard->keycode("TAB")),
                               std::to_string(keyboard->keymap().switcherMask() | XCB_MOD_MASK_1)});
    ASSERT_TRUE(other);
    ASSERT_TRUE(startHandler());

    keyboard->press("LALT");
    keyboard->press("LWIN");
    tapAndWait("TAB");
    keyboard->release("LWIN");
    keyboard->release("LALT");
    keyboard->press("LWIN");
    tapAndWait("TAB");
    keyboard->release("LWIN");

    ASSERT_TRUE(pumpUntil([&] { return gestures.size() >= 2; }));
    EXPECT_EQ(gestures, (std::vector<std::string>{"cmdTab", "cmdReleased"}));
}

// Regression: a new switcher modifier took effect only after a relaunch.
TEST_F(X11KeySourceTest, ChangingTheSwitcherModifierRegrabsAtOnce) {
    Settings::shared().setSwitcherModifier("super");
    startRecorder();
    ASSERT_TRUE(startHandler());

    Settings::shared().setSwitcherModifier("alt");
    keyboard->press("LALT");
    tapAndWait("TAB");
    keyboard->release("LALT");
    keyboard->press("LWIN");
    tapAndWait("TAB");
    keyboard->release("LWIN");

    EXPECT_EQ(finishAndCollectPresses(), (std::vector<std::string>{"LALT", "LWIN", "TAB"}));
    EXPECT_EQ(gestures, (std::vector<std::string>{"cmdTab", "cmdReleased"}));
}

// The new modifier's hotkey is taken: the one in use stays, and the log names the taken combination.
TEST_F(X11KeySourceTest, ModifierWhoseHotkeyIsTakenLeavesTheCurrentOneInPlace) {
    Settings::shared().setSwitcherModifier("super");
    auto other = startGrabber({"key", std::to_string(keyboard->keycode("TAB")), std::to_string(XCB_MOD_MASK_1)});
    ASSERT_TRUE(other);
    startRecorder();
    ASSERT_TRUE(startHandler());

    Settings::shared().setSwitcherModifier("alt");
    EXPECT_EQ(desktop.log->count("[Pavlune][TAP] Alt+Tab is already grabbed by another X client"), 1u);
    keyboard->press("LWIN");
    tapAndWait("TAB");
    keyboard->release("LWIN");

    EXPECT_EQ(finishAndCollectPresses(), (std::vector<std::string>{"LWIN"}));
    EXPECT_EQ(gestures, (std::vector<std::string>{"cmdTab", "cmdReleased"}));
}

// Every event carries the server's time of the key, which the activation it causes passes on.
TEST_F(X11KeySourceTest, EventsCarryTheServerTimeOfTheirKey) {
    auto clock = platform::x11::EwmhConnection::open(session.display());
    ASSERT_TRUE(clock);
    ASSERT_TRUE(startHandler());
    const auto before = clock->serverTime(platform::x11::EwmhConnection::deadlineIn(5));

    keyboard->press("LWIN");
    tapAndWait("TAB");
    tapAndWait("AC01");
    keyboard->release("LWIN");
    ASSERT_TRUE(pumpUntil([&] { return sawEvent(flagsChanged, leftCmd, 0); }));
    const auto after = clock->serverTime(platform::x11::EwmhConnection::deadlineIn(5));

    ASSERT_EQ(seen.size(), 4u);
    std::uint32_t previous = before;
    for (const auto& s : seen) {
        ASSERT_TRUE(s.event.time) << s;
        EXPECT_GE(*s.event.time, previous) << s;
        EXPECT_LE(*s.event.time, after) << s;
        previous = *s.event.time;
    }
}

TEST_F(X11KeySourceTest, ForeignKeyboardGrabHidesKeysButNotModifiersUntilItEnds) {
    startRecorder();
    ASSERT_TRUE(startHandler());
    auto prompt = startGrabber({"keyboard"});
    ASSERT_TRUE(prompt);

    keyboard->press("LWIN");
    keyboard->tap("TAB");
    keyboard->tap("AB03");
    keyboard->release("LWIN");
    ASSERT_TRUE(pumpUntil([&] { return sawEvent(flagsChanged, leftCmd, 0); }));
    EXPECT_TRUE(std::none_of(seen.begin(), seen.end(), [](const Seen& s) { return s.event.type == keyDown; }));
    EXPECT_EQ(gestures, (std::vector<std::string>{"releasedWithoutKey"}));

    ASSERT_TRUE(prompt->writeLine("release"));
    ASSERT_TRUE(prompt->waitForLine("released", 10s));
    gestures.clear();
    keyboard->press("LWIN");
    keyboard->tap("TAB");
    keyboard->release("LWIN");
    auto presses = finishAndCollectPresses();
    EXPECT_EQ(std::count(presses.begin(), presses.end(), "TAB"), 0);
    EXPECT_EQ(gestures, (std::vector<std::string>{"cmdTab", "cmdReleased"}));
}

TEST_F(X11KeySourceTest, HotkeyHeldByAnotherClientFailsTheStartAndNamesTheCombination) {
    auto other = startGrabber({"key", std::to_string(keyboard->keycode("TAB")),
                               std::to_string(keyboard->keymap().switcherMask())});
    ASSERT_TRUE(other);

    EXPECT_FALSE(startHandler());
    EXPECT_EQ(desktop.log->count("[Pavlune][TAP] Super+Tab is already grabbed by another X client"), 1u);
    EXPECT_EQ(desktop.log->count("CGEventTapの作成に失敗しました"), 1u);

    // Nothing was left half-grabbed: once the other client lets go, a new start takes the hotkey.
    ASSERT_TRUE(other->writeLine("release"));
    ASSERT_TRUE(other->waitForLine("released", 10s));
    EXPECT_TRUE(startHandler());
}

struct PermissionCase {
    const char* name;
    const char* sessionType;
    bool useSessionDisplay;
    bool trusted;
};

class X11PermissionsTest : public ::testing::TestWithParam<PermissionCase> {};

TEST_P(X11PermissionsTest, TrustedOnlyInAnX11SessionWithXkbAndXInput2) {
    XSession session;
    ASSERT_TRUE(session.start(false)) << session.error();
    const char* previous = std::getenv("XDG_SESSION_TYPE");
    const std::string saved = previous ? previous : "";
    setenv("XDG_SESSION_TYPE", GetParam().sessionType, 1);
    platform::x11::X11Permissions permissions(GetParam().useSessionDisplay ? session.display() : ":9999");

    const bool answers[] = {permissions.isProcessTrusted(), permissions.isProcessTrustedWithPrompt(),
                            permissions.preflightListenEventAccess(), permissions.requestListenEventAccess()};
    for (std::size_t i = 0; i < std::size(answers); ++i) EXPECT_EQ(answers[i], GetParam().trusted) << "question " << i;

    if (previous) {
        setenv("XDG_SESSION_TYPE", saved.c_str(), 1);
    } else {
        unsetenv("XDG_SESSION_TYPE");
    }
}

INSTANTIATE_TEST_SUITE_P(Sessions, X11PermissionsTest,
                         ::testing::Values(PermissionCase{"X11", "x11", true, true},
                                           PermissionCase{"Wayland", "wayland", true, false},
                                           PermissionCase{"NoDisplay", "x11", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pavlune::test
