// The switching gestures under sway, one after another on the same applications (foot windows and an Xwayland
// xterm), the results read from sway's own tree and the stored order; and the hotkey a user's configuration
// already binds, and a reload of the configuration while Pavlune runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "platform/posix/PollFdEventLoop.h"
#include "platform/wayland/SwayIpc.h"
#include "platform/wayland/SwayIpcMessage.h"
#include "platform/wayland/SwayTree.h"
#include "support/x11/AppDesktop.h"
#include "support/x11/ChildProcess.h"
#include "support/x11/PavluneApp.h"
#include "support/x11/WaylandSession.h"
#include "support/x11/WaylandKeyboard.h"
#include "support/x11/WaylandPointer.h"

namespace pavlune::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using platform::wayland::SwayIpc;
using platform::wayland::SwayIpcMessage;
using platform::wayland::SwayTree;

const LineMatch panelOnScreen = logLine("[Pavlune][PANEL] on screen");
const LineMatch panelWithdrawn = logLine("[Pavlune][PANEL] withdrawn");

class SwaySwitchingTest : public ::testing::Test {
protected:
    void startSway(WaylandSession::Options options = {}) {
        ASSERT_TRUE(sway.start(options)) << sway.error();
        ipc = SwayIpc::connect(sway.ipcSocket());
        ASSERT_TRUE(ipc);
        // Window events say when the focus moved; the test waits on them, never on time.
        ipc->onEvent = [this](std::uint32_t type, const nlohmann::json& event) {
            if (type != SwayIpcMessage::bindingEvent) return;
            if (event.contains("binding") && event["binding"].value("command", "") == "nop pavlune-test-probe") ++probes;
        };
        ASSERT_TRUE(ipc->subscribe({"binding"}, *loop));
        std::string error;
        keyboard = WaylandKeyboard::connect((sway.runtime() / sway.waylandDisplay()).string(), &error);
        ASSERT_TRUE(keyboard) << error;
    }
    void TearDown() override {
        if (pavlune && HasFailure()) std::printf("%s\n", pavlune->transcript().c_str());
        pavlune.reset();
        clients.clear();
        sway.stop();
    }

    // The name sway's focused window goes by: a Wayland client's app_id, an X client's class.
    std::string focusedName() {
        auto tree = ipc->request(SwayIpcMessage::getTree);
        if (!tree) return {};
        for (const auto& window : SwayTree::windows(*tree)) {
            if (window.focused) return window.xwayland ? window.xClass : window.appId;
        }
        return {};
    }
    bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = stepTimeout) {
        if (condition()) return true;
        return loop->runUntil(condition, timeout);
    }
    bool waitForFocus(const std::string& name) { return waitUntil([&] { return focusedName() == name; }); }
    // Whether sway turns keys into bindings: a probe binding of the test's own, typed until its event comes.
    bool keysReachBindings() {
        ipc->run("bindsym Mod4+F12 nop pavlune-test-probe");
        const int before = probes;
        for (int attempt = 0; attempt < 50; ++attempt) {
            keyboard->tapChord({"LWIN", "FK12"});
            if (loop->runUntil([&] { return probes > before; }, 100ms)) return true;
        }
        return false;
    }

    // A foot window (a Wayland client) named `name`, or an xterm (through Xwayland) of that class.
    void startClient(const std::string& name, bool xwayland = false) {
        // Their own words are kept, to say why one never showed.
        ChildProcess::Options options{{{"LANG", "C.UTF-8"}}, false, ChildProcess::Errors::merge};
        auto process = xwayland ? sway.spawnAsSessionUser({"xterm", "-class", name}, options)
                                : sway.spawn({"foot", "--app-id", name, "sh"}, options);
        ASSERT_TRUE(process) << name;
        auto& client = *process;
        clients[name] = std::move(process);
        // An X client waits for Xwayland, which a loaded machine can be slow to answer.
        ASSERT_TRUE(waitUntil([&] { return focusedName() == name; }, xwayland ? startupTimeout : stepTimeout))
            << name << " was not focused on start; it " << (client.running() ? "runs" : "ended") << ", saying:\n"
            << client.transcript();
    }
    bool running(const std::string& name) {
        auto tree = ipc->request(SwayIpcMessage::getTree);
        if (!tree) return false;
        for (const auto& window : SwayTree::windows(*tree)) {
            if ((window.xwayland ? window.xClass : window.appId) == name) return true;
        }
        return false;
    }

    void startPavlune(const std::string& preferences) {
        fs::create_directories(app.preferencesFolder());
        std::ofstream(app.preferencesFolder() / (std::string(PAVLUNE_BUNDLE_ID) + ".json")) << preferences;
        // The compositor's sockets by full path; everything else of the application's own, in its private folders.
        const ChildProcess::Environment environment{
            {"WAYLAND_DISPLAY", (sway.runtime() / sway.waylandDisplay()).string()},
            {"SWAYSOCK", sway.ipcSocket()},
            {"XDG_SESSION_TYPE", "wayland"},
            {"LANG", "C.UTF-8"},
        };
        pavlune = app.start(std::nullopt, {PAVLUNE_BINARY}, environment);
        ASSERT_TRUE(pavlune);
        ASSERT_TRUE(pavlune->waitUntilLine(logLine(startedLine), startupTimeout)) << pavlune->transcript();
    }

    std::vector<std::string> storedMruOrder() { return app.storedMruOrder(PAVLUNE_BUNDLE_ID); }
    bool waitForMruHead(const std::string& name) { return app.waitForMruHead(PAVLUNE_BUNDLE_ID, name, stepTimeout); }

    // Holds Super, taps Tab and waits until the panel is on screen.
    ::testing::AssertionResult openSwitcher() {
        const std::size_t shown = pavlune->countLines(panelOnScreen);
        keyboard->press("LWIN");
        keyboard->tap("TAB");
        if (!pavlune->waitUntilLines(panelOnScreen, shown + 1, stepTimeout)) {
            return ::testing::AssertionFailure() << "the panel did not appear";
        }
        return ::testing::AssertionSuccess();
    }
    bool panelShown() { return pavlune->countLines(panelOnScreen) > pavlune->countLines(panelWithdrawn); }
    bool waitForPanelGone() { return pavlune->waitUntilLines(panelWithdrawn, pavlune->countLines(panelOnScreen), stepTimeout); }
    void release() {
        keyboard->release("LWIN");
        EXPECT_TRUE(waitForPanelGone()) << "the panel did not go away";
    }
    void expectSwitchedTo(const std::string& name) {
        EXPECT_TRUE(waitForFocus(name)) << "expected " << name << " focused, not " << focusedName();
        EXPECT_TRUE(waitForMruHead(name)) << "expected " << name << " stored first: "
                                          << ::testing::PrintToString(storedMruOrder());
    }

    WaylandSession sway;
    PavluneApp app;
    std::shared_ptr<platform::posix::PollFdEventLoop> loop = std::make_shared<platform::posix::PollFdEventLoop>();
    std::shared_ptr<SwayIpc> ipc;
    std::unique_ptr<WaylandKeyboard> keyboard;
    std::unique_ptr<ChildProcess> pavlune;
    std::map<std::string, std::unique_ptr<ChildProcess>> clients;
    int probes = 0;
};

// Each step's list follows from the steps before it: the frontmost application first, then the stored order,
// then the rest by name; "Hidden" never shows.
TEST_F(SwaySwitchingTest, SwitchingGestures) {
    startSway();
    for (const char* name : {"Hidden", "Alpha", "Bravo", "Charlie", "Delta", "Echo"}) startClient(name);
    startPavlune(R"({"hiddenApps": ["unknown:Hidden"], "appMruOrder": ["unknown:Echo"]})");
    ASSERT_TRUE(pavlune->hasLine(logLine("CGEventTap開始: Cmd+Tab傍受を有効化"))) << "no hotkey under sway";

    {
        SCOPED_TRACE("Super-Tab goes to the previous application");  // Echo, Alpha, Bravo, Charlie, Delta
        ASSERT_TRUE(openSwitcher());
        release();
        expectSwitchedTo("Alpha");
    }
    {
        SCOPED_TRACE("and Super-Tab again comes back");  // Alpha, Echo, Bravo, Charlie, Delta
        ASSERT_TRUE(openSwitcher());
        release();
        expectSwitchedTo("Echo");
    }
    {
        SCOPED_TRACE("Tab moves one further each time");  // Echo, Alpha, Bravo, Charlie, Delta
        ASSERT_TRUE(openSwitcher());
        for (int i = 0; i < 3; ++i) keyboard->tap("TAB");
        release();
        expectSwitchedTo("Delta");
    }
    {
        SCOPED_TRACE("Shift-Tab moves back");  // Delta, Echo, Alpha, Bravo, Charlie
        ASSERT_TRUE(openSwitcher());
        keyboard->tap("TAB");
        keyboard->tap("TAB");
        keyboard->press("LFSH");
        keyboard->tap("TAB");
        keyboard->release("LFSH");
        release();
        expectSwitchedTo("Alpha");
    }
    {
        // Alpha, Delta, Echo, Bravo, Charlie: five entries, so five Tabs from the second land on the second again.
        SCOPED_TRACE("Tab wraps after the last: the hidden application is absent");
        ASSERT_TRUE(openSwitcher());
        for (int i = 0; i < 5; ++i) keyboard->tap("TAB");
        release();
        expectSwitchedTo("Delta");
    }
    {
        SCOPED_TRACE("a digit activates that entry at once");  // Delta, Alpha, Echo, Bravo, Charlie
        ASSERT_TRUE(openSwitcher());
        keyboard->tap("AE03");
        EXPECT_TRUE(waitForPanelGone()) << "a digit should dismiss the panel at once";
        keyboard->release("LWIN");
        expectSwitchedTo("Echo");
    }
    {
        SCOPED_TRACE("Escape activates nothing");  // Echo, Delta, Alpha, Bravo, Charlie
        ASSERT_TRUE(openSwitcher());
        keyboard->tap("ESC");
        EXPECT_TRUE(waitForPanelGone()) << "Escape should dismiss the panel";
        EXPECT_EQ(focusedName(), "Echo");
        // sway takes a Tab with Super held as the binding, so there is no window to hand it to: it opens the
        // switcher again. Only a switch would move the stored order: this gesture shows nothing moved.
        const std::size_t shown = pavlune->countLines(panelOnScreen);
        keyboard->tap("TAB");
        EXPECT_TRUE(pavlune->waitUntilLines(panelOnScreen, shown + 1, stepTimeout)) << "Tab after Escape opened nothing";
        release();
        expectSwitchedTo("Delta");
    }
    {
        SCOPED_TRACE("Q closes the selected application and the panel stays");  // Delta, Echo, Alpha, Bravo, Charlie
        ASSERT_TRUE(openSwitcher());
        keyboard->tap("AD01");
        EXPECT_TRUE(clients.at("Echo")->waitForEnd(stepTimeout)) << "Echo was not closed";
        EXPECT_TRUE(waitUntil([&] { return !running("Echo"); }));
        EXPECT_TRUE(panelShown()) << "the panel should stay up after Q";
        release();
        expectSwitchedTo("Alpha");  // the entry that moved up into the selection
    }
    {
        // Alpha, Delta, Bravo, Charlie. sway focuses the new window; the selection is kept.
        SCOPED_TRACE("an application that opens while the panel is up");
        ASSERT_TRUE(openSwitcher());
        clients["Foxtrot"] = sway.spawn({"foot", "--app-id", "Foxtrot", "sh"}, {{{"LANG", "C.UTF-8"}}});
        EXPECT_TRUE(waitForMruHead("Foxtrot")) << "the new application's activation was not recorded";
        EXPECT_TRUE(panelShown()) << "a new window closed the panel";
        release();
        expectSwitchedTo("Delta");
    }
    {
        // Delta, Foxtrot, Alpha, Bravo, Charlie; Bravo ends while the panel is up.
        SCOPED_TRACE("an application that exits while the panel is up");
        ASSERT_TRUE(openSwitcher());
        clients.at("Bravo")->stop();
        EXPECT_TRUE(waitUntil([&] { return !running("Bravo"); }));
        EXPECT_TRUE(panelShown()) << "an application's end closed the panel";
        release();
        expectSwitchedTo("Foxtrot");
        // Foxtrot, Delta, Alpha, Charlie: with Bravo still listed the fourth would be Bravo.
        ASSERT_TRUE(openSwitcher());
        keyboard->tap("AE04");
        EXPECT_TRUE(waitForPanelGone());
        keyboard->release("LWIN");
        expectSwitchedTo("Charlie");
    }
    {
        SCOPED_TRACE("an Xwayland client");  // Xray, Charlie, Foxtrot, Delta, Alpha
        startClient("Xray", true);
        EXPECT_TRUE(waitForMruHead("Xray"));
        ASSERT_TRUE(openSwitcher());
        release();
        expectSwitchedTo("Charlie");
        ASSERT_TRUE(openSwitcher());
        release();
        expectSwitchedTo("Xray");
    }
    {
        SCOPED_TRACE("the modifier released before the panel's first frame: a quick switch, no panel left");
        keyboard->press("LWIN");
        keyboard->tap("TAB");
        keyboard->release("LWIN");
        expectSwitchedTo("Charlie");
        EXPECT_TRUE(waitForPanelGone());
        EXPECT_FALSE(panelShown());
    }
    EXPECT_TRUE(pavlune->running());
}

TEST_F(SwaySwitchingTest, AUserBindingOfTheHotkeyIsNamedNeverReplacedAndTheAlertOffersAltTab) {
    startSway({{"bindsym Mod4+Tab focus prev"}});
    for (const char* name : {"Alpha", "Bravo"}) startClient(name);
    startPavlune(R"({})");
    EXPECT_TRUE(pavlune->waitUntilLine(
        logLine("[Pavlune][TAP] Super+Tab is bound in sway's configuration (bindsym Mod4+Tab focus prev); it is "
                "left to that binding"),
        stepTimeout));
    EXPECT_TRUE(pavlune->waitUntilLine(logLine("[Pavlune] Super+Tab is taken by another program; the switcher waits for it"),
                                       stepTimeout));
    // The alert that explains it is a window of Pavlune's own on sway, given the keyboard as any new window is;
    // its first button moves the switcher to Alt+Tab.
    const auto alertFocused = [&] {
        auto tree = ipc->request(SwayIpcMessage::getTree);
        if (!tree) return false;
        for (const auto& window : SwayTree::windows(*tree)) {
            if (window.focused && window.pid == pavlune->pid()) return true;
        }
        return false;
    };
    ASSERT_TRUE(waitUntil(alertFocused)) << "no alert came up";
    EXPECT_EQ(pavlune->countLines(panelOnScreen), 0u);
    keyboard->tap("RTRN");
    ASSERT_TRUE(pavlune->waitUntilLine(logLine("[Pavlune] The switcher hotkey is free again; the switcher is on"),
                                       stepTimeout));
    ASSERT_TRUE(waitForFocus("Bravo")) << "the focus did not come back from the alert";

    // The user's binding still does what it did, and Alt-Tab switches.
    keyboard->tapChord({"LWIN", "TAB"});
    EXPECT_TRUE(waitForFocus("Alpha"));
    EXPECT_EQ(pavlune->countLines(panelOnScreen), 0u);
    // Pavlune hears of the focus change on another connection than the binding: a person's next gesture comes
    // long after it has, the test's only once it is stored.
    ASSERT_TRUE(waitForMruHead("Alpha"));
    keyboard->press("LALT");
    keyboard->tap("TAB");
    EXPECT_TRUE(pavlune->waitUntilLines(panelOnScreen, 1, stepTimeout)) << "Alt-Tab opened nothing";
    keyboard->release("LALT");
    expectSwitchedTo("Bravo");
}

TEST_F(SwaySwitchingTest, TheHotkeyOutlivesAReloadOfTheConfiguration) {
    startSway();
    for (const char* name : {"Alpha", "Bravo"}) startClient(name);
    startPavlune(R"({})");
    sway.message({"reload"});
    EXPECT_TRUE(pavlune->waitUntilLine(logLine("[Pavlune][TAP] sway reloaded its configuration; the hotkey is bound again"),
                                       stepTimeout));
    // Keys typed while sway is still settling after the reload fire no binding at all, its own included: the
    // test types on once a binding of the test's own answers again.
    ASSERT_TRUE(keysReachBindings());
    ASSERT_TRUE(openSwitcher());
    release();
    EXPECT_TRUE(waitForFocus("Alpha"));
}

// The mouse on the panel, through the same hit test as under X11: a pointer resting on a cell as the panel appears
// selects nothing, moving over a cell selects it, a click activates it at once.
TEST_F(SwaySwitchingTest, ThePointerSelectsByMovingAndACellClickedActivates) {
    startSway();
    std::string error;
    // A mouse plugged in before the switcher starts, as on most desktops.
    auto pointer = WaylandPointer::connect((sway.runtime() / sway.waylandDisplay()).string(), 1280, 800, &error);
    ASSERT_TRUE(pointer) << error;
    for (const char* name : {"Alpha", "Bravo", "Charlie"}) startClient(name);
    startPavlune(R"({})");
    // Three applications make one row of three 100-point cells, 20 from the edges and 8 apart, in a panel of
    // 356 × 140 at the centre of the 1280 × 800 output.
    const int left = (1280 - 356) / 2, middleY = 800 / 2;
    const auto cellX = [&](int index) { return left + 20 + index * 108 + 50; };

    {
        SCOPED_TRACE("a pointer at rest on a cell as the panel appears selects nothing");  // Charlie, Alpha, Bravo
        ASSERT_TRUE(pointer->moveTo(cellX(2), middleY));
        ASSERT_TRUE(openSwitcher());
        release();
        expectSwitchedTo("Alpha");
    }
    {
        SCOPED_TRACE("moving within a cell selects it");  // Alpha, Charlie, Bravo
        ASSERT_TRUE(openSwitcher());
        ASSERT_TRUE(pointer->moveTo(cellX(2) + 6, middleY + 6));
        release();
        expectSwitchedTo("Bravo");
    }
    {
        SCOPED_TRACE("a click activates the cell at once");  // Bravo, Alpha, Charlie
        ASSERT_TRUE(openSwitcher());
        ASSERT_TRUE(pointer->moveTo(cellX(2), middleY));
        ASSERT_TRUE(pointer->click());
        EXPECT_TRUE(waitForPanelGone()) << "a click should dismiss the panel";
        keyboard->release("LWIN");
        expectSwitchedTo("Charlie");
    }
}

// On Wayland no program takes the whole keyboard, but one can keep it from the switcher's surface: a launcher on an
// exclusive overlay surface does, and so does a locker. The gesture ends instead of hanging; a program keeping the
// keyboard is reported as a blocked attempt, a locker is the lock working.
TEST_F(SwaySwitchingTest, AProgramKeepingTheKeyboardEndsTheGestureAndIsReported) {
    startSway();
    for (const char* name : {"Alpha", "Bravo"}) startClient(name);
    startPavlune(R"({})");
    const LineMatch gestureKeptOut = LineMatch::containing("[Pavlune][TAP] the switcher's surface never got the keyboard");
    const LineMatch gestureLocked = LineMatch::containing("[Pavlune][TAP] the switcher's surface was shut out by a screen locker");
    const LineMatch blocked = logLine("[Pavlune] Cmd+Tabがセキュア入力で届きませんでした（原因: 特定不可）");
    const LineMatch unblocked = logLine("[Pavlune] セキュア入力スタック解消");
    // Alpha, Bravo

    {
        SCOPED_TRACE("fuzzel holds the keyboard on an exclusive overlay surface");
        auto launcher = sway.spawn({"fuzzel", "--layer=overlay", "--no-exit-on-keyboard-focus-loss"}, {{{"LANG", "C.UTF-8"}}});
        ASSERT_TRUE(launcher);
        // Until fuzzel's surface is up, a gesture still gets the keyboard and switches; the first one kept out
        // ends by itself while the modifier is still held.
        bool keptOut = false;
        for (int attempt = 0; attempt < 10 && !keptOut; ++attempt) {
            keyboard->press("LWIN");
            keyboard->tap("TAB");
            keptOut = pavlune->waitUntilLines(gestureKeptOut, 1, 3s);
            keyboard->release("LWIN");
            waitForPanelGone();
        }
        ASSERT_TRUE(keptOut) << "no gesture was kept from the keyboard";
        EXPECT_FALSE(panelShown()) << "the panel stayed after the gesture ended";
        EXPECT_TRUE(pavlune->waitUntilLine(blocked, stepTimeout)) << "the blocked attempt was not reported";
        launcher->stop();
    }
    {
        SCOPED_TRACE("once fuzzel is gone the switcher works and says it is free again");
        ASSERT_TRUE(waitUntil([&] { return !focusedName().empty(); }));
        const std::string before = focusedName();
        ASSERT_TRUE(openSwitcher());
        release();
        EXPECT_TRUE(waitUntil([&] { return focusedName() != before; })) << "the gesture switched nothing";
        EXPECT_TRUE(pavlune->waitUntilLine(unblocked, stepTimeout));
    }
    {
        SCOPED_TRACE("a locker that takes the keyboard while the panel is up");
        const std::string before = focusedName();
        ASSERT_TRUE(openSwitcher());
        // With -f swaylock returns once the lock is in place and stays on in the background.
        auto locker = sway.spawn({"swaylock", "-f", "-c", "000000"});
        ASSERT_TRUE(locker);
        ASSERT_EQ(locker->waitForExit(stepTimeout), 0) << locker->transcript();
        EXPECT_TRUE(pavlune->waitUntilLine(gestureLocked, stepTimeout)) << "the gesture did not end under the lock";
        EXPECT_TRUE(waitForPanelGone());
        keyboard->release("LWIN");
        // The report waits for the same confirmation as any other; under the lock it never comes.
        EXPECT_FALSE(pavlune->waitUntilLines(blocked, 2, 12s)) << "the lock was taken for a stuck keyboard";
        ChildProcess::spawn({"pkill", "-x", "swaylock"})->waitForEnd();
        ASSERT_TRUE(keysReachBindings()) << "sway stayed locked";
        // Under the lock sway names no focused window; after it, the one from before.
        EXPECT_TRUE(waitForFocus(before)) << "a gesture ended by the lock activated something";
        ASSERT_TRUE(openSwitcher());
        release();
        EXPECT_TRUE(waitUntil([&] { return focusedName() != before; })) << "the switcher did not work after the lock";
    }
}


// One foot server's two windows are one application: its strip lists them (titles and icons; sway gives no
// picture of a window), and the window chosen in it gets the focus, gesture after gesture.
TEST_F(SwaySwitchingTest, TheWindowStripChoosesOneWindowOfAnApplication) {
    startSway();
    startClient("alpha");
    ChildProcess::Options options{{{"LANG", "C.UTF-8"}}, false, ChildProcess::Errors::merge};
    const std::string socket = (sway.runtime() / "foot-test.sock").string();
    auto server = sway.spawn({"foot", "--server=" + socket}, options);
    ASSERT_TRUE(server);
    ASSERT_TRUE(waitUntil([&] { return fs::exists(socket); })) << server->transcript();
    for (const char* name : {"one", "two"}) {
        auto window = sway.spawn({"footclient", "--server-socket=" + socket, "--app-id", name, "--title", name, "sh"},
                                 options);
        ASSERT_TRUE(window);
        clients[name] = std::move(window);
        ASSERT_TRUE(waitForFocus(name)) << name << " was not focused on start";
    }
    startPavlune("{}");
    const LineMatch strip = LineMatch::containing("[Pavlune][STRIP] windows");
    struct Step {
        const char* what;
        int tabs;
        const char* focused;
    };
    // The server's windows by focus: two, one; the front application's strip starts on its second window.
    const Step steps[] = {{"the strip starts on the window behind", 0, "one"},
                          {"Tab moves along and wraps", 2, "two"}};
    std::size_t opened = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(openSwitcher());
        keyboard->press("LFSH");
        keyboard->tap("TAB");  // back to the front application, the server
        keyboard->release("LFSH");
        keyboard->tap("TLDE");
        ASSERT_TRUE(pavlune->waitUntilLines(strip, ++opened, stepTimeout));
        for (int i = 0; i < step.tabs; ++i) keyboard->tap("TAB");
        release();
        EXPECT_TRUE(waitForFocus(step.focused)) << "expected " << step.focused << " focused, not " << focusedName();
    }
    const std::string transcript = pavlune->transcript();
    const auto line = transcript.substr(transcript.rfind("[Pavlune][STRIP] windows"));
    EXPECT_EQ(std::count(line.begin(), line.begin() + static_cast<long>(line.find('\n')), ' '), 3)
        << "two windows in the strip: " << line.substr(0, line.find('\n'));
}

}  // namespace
}  // namespace pavlune::test
