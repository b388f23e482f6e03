// The switcher on a Wayland compositor whose own key binding runs `pavlune --switch`: phoc (a wlroots compositor
// with no IPC Pavlune speaks) and sway without its IPC, both telling their windows through foreign-toplevel. The
// gestures run one after another on the same foot windows; the focused window is read the way a taskbar reads it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/x11/AppDesktop.h"
#include "support/x11/ChildProcess.h"
#include "support/x11/PavluneApp.h"
#include "support/x11/ToplevelWatcher.h"
#include "support/x11/WaylandKeyboard.h"
#include "support/x11/WaylandPointer.h"
#include "support/x11/WaylandSession.h"

namespace pavlune::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Compositor = WaylandSession::Compositor;

const LineMatch panelOnScreen = logLine("[Pavlune][PANEL] on screen");
const LineMatch panelWithdrawn = logLine("[Pavlune][PANEL] withdrawn");

class SwitchCommandTest : public ::testing::TestWithParam<Compositor> {
protected:
    void SetUp() override {
        WaylandSession::Options options;
        options.compositor = GetParam();
        ASSERT_TRUE(session.start(options)) << session.error();
        std::string error;
        // A pointer first: phoc makes its seat with the first input device, and a keyboard needs the seat.
        pointer = WaylandPointer::connect(socket(), 1280, 800, &error);
        ASSERT_TRUE(pointer) << error;
        keyboard = WaylandKeyboard::connect(socket(), &error);
        ASSERT_TRUE(keyboard) << error;
        windows = ToplevelWatcher::connect(socket(), &error);
        ASSERT_TRUE(windows) << error;
    }
    void TearDown() override {
        if (pavlune && HasFailure()) std::printf("%s\n", pavlune->transcript().c_str());
        pavlune.reset();
        clients.clear();
        session.stop();
    }
    std::string socket() const { return (session.runtime() / session.waylandDisplay()).string(); }

    bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = stepTimeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
    bool waitForFocus(const std::string& name) { return waitUntil([&] { return windows->focused() == name; }); }
    bool running(const std::string& name) {
        auto names = windows->windows();
        return std::find(names.begin(), names.end(), name) != names.end();
    }

    void startClient(const std::string& name) {
        ChildProcess::Options options{{{"LANG", "C.UTF-8"}}, false, ChildProcess::Errors::merge};
        auto process = session.spawn({"foot", "--app-id", name, "sh"}, options);
        ASSERT_TRUE(process) << name;
        auto& client = *process;
        clients[name] = std::move(process);
        ASSERT_TRUE(waitForFocus(name)) << name << " was not focused on start; it "
                                        << (client.running() ? "runs" : "ended") << ", saying:\n"
                                        << client.transcript();
    }

    ChildProcess::Environment pavluneEnvironment() const {
        // No sway IPC in reach: the compositor's binding starts the gesture.
        return {{"WAYLAND_DISPLAY", socket()}, {"SWAYSOCK", std::nullopt}, {"XDG_SESSION_TYPE", "wayland"},
                {"LANG", "C.UTF-8"}};
    }
    void startPavlune(const std::string& preferences) {
        fs::create_directories(app.preferencesFolder());
        std::ofstream(app.preferencesFolder() / (std::string(PAVLUNE_BUNDLE_ID) + ".json")) << preferences;
        pavlune = app.start(std::nullopt, {PAVLUNE_BINARY}, pavluneEnvironment());
        ASSERT_TRUE(pavlune);
        ASSERT_TRUE(pavlune->waitUntilLine(logLine(startedLine), startupTimeout)) << pavlune->transcript();
    }
    // What the compositor's binding runs: a second `pavlune --switch` that hands the press over and ends, or (for
    // the reverse binding here) the small `pavlune-switch` that does only that.
    ::testing::AssertionResult runSwitchCommand(bool reverse = false) {
        std::vector<std::string> argv{PAVLUNE_BINARY, "--switch"};
        if (reverse) argv = {PAVLUNE_SWITCH_BINARY, "--reverse"};
        // The same private folders as the running one: its runtime folder holds the door.
        auto command = app.start(std::nullopt, argv, pavluneEnvironment());
        if (!command) return ::testing::AssertionFailure() << "--switch cannot be run";
        const auto status = command->waitForExit(stepTimeout);
        if (!status) return ::testing::AssertionFailure() << "--switch hung";
        if (*status != 0) {
            return ::testing::AssertionFailure() << "--switch failed: " << command->transcript();
        }
        return ::testing::AssertionSuccess();
    }

    std::vector<std::string> storedMruOrder() { return app.storedMruOrder(PAVLUNE_BUNDLE_ID); }
    bool waitForMruHead(const std::string& name) { return app.waitForMruHead(PAVLUNE_BUNDLE_ID, name, stepTimeout); }

    // Holds Super, and the binding fires: the panel comes up.
    ::testing::AssertionResult openSwitcher(bool reverse = false) {
        const std::size_t shown = pavlune->countLines(panelOnScreen);
        keyboard->press("LWIN");
        if (reverse) keyboard->press("LFSH");
        if (auto ran = runSwitchCommand(reverse); !ran) return ran;
        if (reverse) keyboard->release("LFSH");
        if (!pavlune->waitUntilLines(panelOnScreen, shown + 1, stepTimeout)) {
            return ::testing::AssertionFailure() << "the panel did not appear";
        }
        return ::testing::AssertionSuccess();
    }
    // Tab (Shift-Tab for `reverse`) with the modifier held. phoc keeps the presses of combinations it may bind
    // and has no shortcuts inhibitor, so there the binding fires for each press, as it did for the first; sway
    // inhibits its bindings while the panel has the keyboard, so the key reaches the panel.
    void tab(bool reverse = false) {
        if (GetParam() == Compositor::phoc) {
            if (reverse) keyboard->press("LFSH");
            EXPECT_TRUE(runSwitchCommand(reverse));
            if (reverse) keyboard->release("LFSH");
            return;
        }
        if (reverse) keyboard->press("LFSH");
        keyboard->tap("TAB");
        if (reverse) keyboard->release("LFSH");
    }
    bool panelShown() { return pavlune->countLines(panelOnScreen) > pavlune->countLines(panelWithdrawn); }
    bool waitForPanelGone() {
        return pavlune->waitUntilLines(panelWithdrawn, pavlune->countLines(panelOnScreen), stepTimeout);
    }
    void release() {
        keyboard->release("LWIN");
        EXPECT_TRUE(waitForPanelGone()) << "the panel did not go away";
    }
    void expectSwitchedTo(const std::string& name) {
        EXPECT_TRUE(waitForFocus(name)) << "expected " << name << " focused, not " << windows->focused();
        EXPECT_TRUE(waitForMruHead(name)) << "expected " << name << " stored first: "
                                          << ::testing::PrintToString(storedMruOrder());
    }

    WaylandSession session;
    PavluneApp app;
    std::unique_ptr<WaylandPointer> pointer;
    std::unique_ptr<WaylandKeyboard> keyboard;
    std::unique_ptr<ToplevelWatcher> windows;
    std::unique_ptr<ChildProcess> pavlune;
    std::map<std::string, std::unique_ptr<ChildProcess>> clients;
};

// Each step's list follows from the steps before it: the frontmost application first, then the stored order,
// then the rest by name; "Hidden" never shows.
TEST_P(SwitchCommandTest, SwitchingGestures) {
    for (const char* name : {"Hidden", "Alpha", "Bravo", "Charlie", "Delta", "Echo"}) startClient(name);
    startPavlune(R"({"hiddenApps": ["unknown:Hidden"], "appMruOrder": ["unknown:Echo"]})");
    {
        SCOPED_TRACE("the binding goes to the previous application");  // Echo, Alpha, Bravo, Charlie, Delta
        ASSERT_TRUE(openSwitcher());
        release();
        expectSwitchedTo("Alpha");
    }
    {
        SCOPED_TRACE("and again comes back");  // Alpha, Echo, Bravo, Charlie, Delta
        ASSERT_TRUE(openSwitcher());
        release();
        expectSwitchedTo("Echo");
    }
    {
        SCOPED_TRACE("Tab on the panel moves one further each time");  // Echo, Alpha, Bravo, Charlie, Delta
        ASSERT_TRUE(openSwitcher());
        for (int i = 0; i < 3; ++i) tab();
        release();
        expectSwitchedTo("Delta");
    }
    {
        SCOPED_TRACE("the reverse binding opens the switcher as the forward one does");  // Delta, Echo, Alpha, ...
        ASSERT_TRUE(openSwitcher(true));
        release();
        expectSwitchedTo("Echo");
    }
    {
        SCOPED_TRACE("Shift-Tab on the panel moves back");  // Echo, Delta, Alpha, Bravo, Charlie
        ASSERT_TRUE(openSwitcher());
        tab();
        tab(true);
        release();
        expectSwitchedTo("Delta");
    }
    {
        SCOPED_TRACE("a digit activates that entry at once");  // Delta, Echo, Alpha, Bravo, Charlie
        ASSERT_TRUE(openSwitcher());
        keyboard->tap("AE03");
        EXPECT_TRUE(waitForPanelGone()) << "a digit should dismiss the panel at once";
        keyboard->release("LWIN");
        expectSwitchedTo("Alpha");
    }
    {
        SCOPED_TRACE("Escape activates nothing");  // Alpha, Delta, Echo, Bravo, Charlie
        ASSERT_TRUE(openSwitcher());
        keyboard->tap("ESC");
        EXPECT_TRUE(waitForPanelGone()) << "Escape should dismiss the panel";
        keyboard->release("LWIN");
        EXPECT_TRUE(waitForFocus("Alpha")) << windows->focused();
    }
    {
        SCOPED_TRACE("Q closes the selected application and the panel stays");  // Alpha, Delta, Echo, Bravo, Charlie
        ASSERT_TRUE(openSwitcher());
        keyboard->tap("AD01");
        EXPECT_TRUE(clients.at("Delta")->waitForEnd(stepTimeout)) << "Delta was not closed";
        EXPECT_TRUE(waitUntil([&] { return !running("Delta"); }));
        EXPECT_TRUE(panelShown()) << "the panel should stay up after Q";
        release();
        expectSwitchedTo("Echo");  // the entry that moved up into the selection
    }
    {
        // Echo, Alpha, Bravo, Charlie; Bravo ends while the panel is up.
        SCOPED_TRACE("an application that exits while the panel is up");
        ASSERT_TRUE(openSwitcher());
        clients.at("Bravo")->stop();
        EXPECT_TRUE(waitUntil([&] { return !running("Bravo"); }));
        EXPECT_TRUE(panelShown()) << "an application's end closed the panel";
        tab();
        release();
        expectSwitchedTo("Charlie");  // with Bravo still listed, the third would be Bravo
    }
    {
        SCOPED_TRACE("the modifier released before the panel's first frame: a quick switch");  // Charlie, Echo, Alpha
        keyboard->press("LWIN");
        ASSERT_TRUE(runSwitchCommand());
        keyboard->release("LWIN");
        expectSwitchedTo("Echo");
        EXPECT_TRUE(waitForPanelGone());
        EXPECT_FALSE(panelShown());
    }
    EXPECT_TRUE(pavlune->running());
}

// A launcher on an exclusive overlay surface keeps the keyboard from the gesture's surface: the gesture ends by
// itself and counts as a blocked attempt, which clears once a gesture gets through again.
TEST_P(SwitchCommandTest, AProgramKeepingTheKeyboardEndsTheGestureAndIsReported) {
    if (GetParam() == Compositor::phoc) {
        GTEST_SKIP() << "phoc gives the keyboard to the newest exclusive overlay surface, the gesture's own";
    }
    for (const char* name : {"Alpha", "Bravo"}) startClient(name);
    startPavlune(R"({})");
    const LineMatch gestureKeptOut = LineMatch::containing("[Pavlune][TAP] the switcher's surface never got the keyboard");
    const LineMatch blocked = logLine("[Pavlune] Cmd+Tabがセキュア入力で届きませんでした（原因: 特定不可）");
    const LineMatch unblocked = logLine("[Pavlune] セキュア入力スタック解消");
    auto launcher = session.spawn({"fuzzel", "--layer=overlay", "--no-exit-on-keyboard-focus-loss"},
                                  {{{"LANG", "C.UTF-8"}}, false, ChildProcess::Errors::merge});
    ASSERT_TRUE(launcher);
    // Until fuzzel's surface is up, a gesture still gets the keyboard and switches.
    bool keptOut = false;
    for (int attempt = 0; attempt < 10 && !keptOut; ++attempt) {
        keyboard->press("LWIN");
        ASSERT_TRUE(runSwitchCommand());
        keptOut = pavlune->waitUntilLines(gestureKeptOut, 1, 3s);
        keyboard->release("LWIN");
        waitForPanelGone();
    }
    ASSERT_TRUE(keptOut) << "no gesture was kept from the keyboard; fuzzel said:\n" << launcher->transcript();
    EXPECT_FALSE(panelShown()) << "the panel stayed after the gesture ended";
    EXPECT_TRUE(pavlune->waitUntilLine(blocked, stepTimeout)) << "the blocked attempt was not reported";
    launcher->stop();

    ASSERT_TRUE(waitUntil([&] { return !windows->focused().empty(); }));
    const std::string before = windows->focused();
    ASSERT_TRUE(openSwitcher());
    release();
    EXPECT_TRUE(waitUntil([&] { return windows->focused() != before; })) << "the gesture switched nothing";
    EXPECT_TRUE(pavlune->waitUntilLine(unblocked, stepTimeout));
}

// Without a running instance either command says so and fails; the launch never becomes a second switcher.
TEST_P(SwitchCommandTest, TheCommandWithoutARunningSwitcherSaysSo) {
    for (const auto& argv : {std::vector<std::string>{PAVLUNE_BINARY, "--switch"},
                             std::vector<std::string>{PAVLUNE_SWITCH_BINARY}}) {
        auto command = app.start(std::nullopt, argv, pavluneEnvironment());
        ASSERT_TRUE(command);
        EXPECT_EQ(command->waitForExit(stepTimeout), 1) << argv.front();
        EXPECT_TRUE(command->hasLine(
            LineMatch::exactly("pavlune: Pavlune is not running, so there is nothing to switch with.")))
            << command->transcript();
    }
}

INSTANTIATE_TEST_SUITE_P(Compositors, SwitchCommandTest, ::testing::Values(Compositor::phoc, Compositor::sway),
                         [](const auto& info) { return info.param == Compositor::phoc ? "phoc" : "swayWithoutIpc"; });

}  // namespace
}  // namespace pavlune::test
