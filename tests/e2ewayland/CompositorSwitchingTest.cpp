// The switcher on the Wayland compositors other than sway with its IPC: phoc (a wlroots compositor with no IPC
// Pavlune speaks) and sway without its IPC, whose own key binding runs `pavlune --switch` and which tell their
// windows through foreign-toplevel; and KWin, where Pavlune's script holds the hotkey and tells the windows. The
// gestures run one after another on the same windows; the focused window is read the way a taskbar reads it
// (under KWin, by a script of the test's own).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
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
#include "support/x11/KWinWindows.h"
#include "support/x11/PavluneApp.h"
#include "support/x11/ToplevelWatcher.h"
#include "support/x11/WaylandKeyboard.h"
#include "support/x11/WaylandPointer.h"
#include "support/x11/WaylandSession.h"

namespace pavlune::test {

// The compositor's name in the test's output.
void PrintTo(WaylandSession::Compositor compositor, std::ostream* out) {
    const char* names[] = {"sway", "phoc", "cage", "kwin"};
    *out << names[static_cast<int>(compositor)];
}

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Compositor = WaylandSession::Compositor;

const LineMatch panelOnScreen = logLine("[Pavlune][PANEL] on screen");
const LineMatch panelWithdrawn = logLine("[Pavlune][PANEL] withdrawn");

class CompositorSwitchingTest : public ::testing::TestWithParam<Compositor> {
protected:
    void SetUp() override {
        WaylandSession::Options options;
        options.compositor = GetParam();
        ASSERT_TRUE(session.start(options)) << session.error();
        std::string error;
        if (kwin()) {
            keyboard = WaylandKeyboard::connect(socket(), &error);
            ASSERT_TRUE(keyboard) << error;
            kwinWindows = KWinWindows::watch(session, &error);
            ASSERT_TRUE(kwinWindows) << error;
            return;
        }
        // A pointer first: phoc makes its seat with the first input device, and a keyboard needs the seat.
        pointer = WaylandPointer::connect(socket(), 1280, 800, &error);
        ASSERT_TRUE(pointer) << error;
        keyboard = WaylandKeyboard::connect(socket(), &error);
        ASSERT_TRUE(keyboard) << error;
        windows = ToplevelWatcher::connect(socket(), &error);
        ASSERT_TRUE(windows) << error;
    }
    bool kwin() const { return GetParam() == Compositor::kwin; }
    // Where the compositor runs the hotkey itself, rather than a binding of the user's that runs the command.
    bool compositorHoldsHotkey() const { return kwin(); }
    std::string focused() { return kwin() ? kwinWindows->focused() : windows->focused(); }
    std::vector<std::string> windowNames() { return kwin() ? kwinWindows->windows() : windows->windows(); }
    void TearDown() override {
        if (pavlune && HasFailure()) std::printf("%s\n", pavlune->transcript().c_str());
        if (kwin() && HasFailure() && session.compositor()) {
            const auto said = session.compositor()->transcript();
            std::printf("KWin said:\n%s\n", said.substr(said.size() > 6000 ? said.size() - 6000 : 0).c_str());
        }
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
    bool waitForFocus(const std::string& name) { return waitUntil([&] { return focused() == name; }); }
    bool running(const std::string& name) {
        auto names = windowNames();
        return std::find(names.begin(), names.end(), name) != names.end();
    }

    // A window named `name` (its app_id, and under KWin its caption too) of a process of its own. foot does not
    // start on KWin's virtual output; zenity, a GTK program, does.
    void startClient(const std::string& name) {
        ChildProcess::Options options{{{"LANG", "C.UTF-8"}, {"GDK_BACKEND", "wayland"}}, false,
                                      ChildProcess::Errors::merge};
        auto process = kwin() ? session.spawn({"zenity", "--name", name, "--info", "--title", name, "--text", name},
                                              options)
                              : session.spawn({"foot", "--app-id", name, "sh"}, options);
        ASSERT_TRUE(process) << name;
        auto& client = *process;
        clients[name] = std::move(process);
        ASSERT_TRUE(waitForFocus(name)) << name << " was not focused on start; it "
                                        << (client.running() ? "runs" : "ended") << ", saying:\n"
                                        << client.transcript();
    }

    ChildProcess::Environment pavluneEnvironment() const {
        // No sway IPC in reach: the compositor's binding starts the gesture, or KWin on its session bus.
        return {{"WAYLAND_DISPLAY", socket()}, {"SWAYSOCK", std::nullopt}, {"XDG_SESSION_TYPE", "wayland"},
                {"LANG", "C.UTF-8"},
                {"DBUS_SESSION_BUS_ADDRESS",
                 kwin() ? std::optional<std::string>(session.busAddress()) : std::nullopt}};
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

    // Holds Super, and the binding fires (under KWin, at Tab): the panel comes up.
    ::testing::AssertionResult openSwitcher(bool reverse = false) {
        const std::size_t shown = pavlune->countLines(panelOnScreen);
        keyboard->press("LWIN");
        if (reverse) keyboard->press("LFSH");
        if (compositorHoldsHotkey()) {
            keyboard->tap("TAB");
        } else if (auto ran = runSwitchCommand(reverse); !ran) {
            return ran;
        }
        if (reverse) keyboard->release("LFSH");
        if (!pavlune->waitUntilLines(panelOnScreen, shown + 1, stepTimeout)) {
            return ::testing::AssertionFailure() << "the panel did not appear";
        }
        return ::testing::AssertionSuccess();
    }
    // Tab (Shift-Tab for `reverse`) with the modifier held. phoc keeps the presses of combinations it may bind
    // and has no shortcuts inhibitor, so there the binding fires for each press, as it did for the first; sway
    // and KWin inhibit their shortcuts while the panel has the keyboard, so the key reaches the panel.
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
        EXPECT_TRUE(waitForFocus(name)) << "expected " << name << " focused, not " << focused();
        EXPECT_TRUE(waitForMruHead(name)) << "expected " << name << " stored first: "
                                          << ::testing::PrintToString(storedMruOrder());
    }

    WaylandSession session;
    PavluneApp app;
    std::unique_ptr<WaylandPointer> pointer;
    std::unique_ptr<WaylandKeyboard> keyboard;
    std::unique_ptr<ToplevelWatcher> windows;
    std::unique_ptr<KWinWindows> kwinWindows;
    std::unique_ptr<ChildProcess> pavlune;
    std::map<std::string, std::unique_ptr<ChildProcess>> clients;
};

// Each step's list follows from the steps before it: the frontmost application first, then the stored order,
// then the rest by name; "Hidden" never shows.
TEST_P(CompositorSwitchingTest, SwitchingGestures) {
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
        EXPECT_TRUE(waitForFocus("Alpha")) << focused();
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
        if (compositorHoldsHotkey()) {
            keyboard->tap("TAB");
        } else {
            ASSERT_TRUE(runSwitchCommand());
        }
        keyboard->release("LWIN");
        expectSwitchedTo("Echo");
        EXPECT_TRUE(waitForPanelGone());
        EXPECT_FALSE(panelShown());
    }
    EXPECT_TRUE(pavlune->running());
}

// A launcher on an exclusive overlay surface keeps the keyboard from the gesture's surface: the gesture ends by
// itself and counts as a blocked attempt, which clears once a gesture gets through again.
TEST_P(CompositorSwitchingTest, AProgramKeepingTheKeyboardEndsTheGestureAndIsReported) {
    if (GetParam() == Compositor::phoc) {
        GTEST_SKIP() << "phoc gives the keyboard to the newest exclusive overlay surface, the gesture's own";
    }
    if (kwin()) GTEST_SKIP() << "fuzzel is a wlroots client; KWin's own keyboard holders are another test's";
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

    ASSERT_TRUE(waitUntil([&] { return !focused().empty(); }));
    const std::string before = focused();
    ASSERT_TRUE(openSwitcher());
    release();
    EXPECT_TRUE(waitUntil([&] { return focused() != before; })) << "the gesture switched nothing";
    EXPECT_TRUE(pavlune->waitUntilLine(unblocked, stepTimeout));
}

// Without a running instance either command says so and fails; the launch never becomes a second switcher.
TEST_P(CompositorSwitchingTest, TheCommandWithoutARunningSwitcherSaysSo) {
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

// What only KWin has: Pavlune's script inside it, Plasma's shortcuts, and windows it minimises.
class KWinTest : public CompositorSwitchingTest {
protected:
    // The script Pavlune wrote for KWin, in its runtime folder while it is loaded.
    std::filesystem::path scriptFile() const { return app.folder() / "run" / "pavlune-kwin.js"; }
    bool scriptLoaded() {
        auto call = session.spawn({"gdbus", "call", "--session", "-d", "org.kde.KWin", "-o", "/Scripting", "-m",
                                   "org.kde.kwin.Scripting.isScriptLoaded", "pavlune"},
                                  {{}, false, ChildProcess::Errors::merge});
        return call && call->waitForExit(stepTimeout) == 0 && call->transcript().find("true") != std::string::npos;
    }
};

// An application whose only window is minimised comes back when the gesture chooses it, in front.
TEST_P(KWinTest, AMinimisedApplicationIsRestoredWhenChosen) {
    for (const char* name : {"Alpha", "Bravo", "Charlie"}) startClient(name);
    startPavlune(R"({})");
    ASSERT_TRUE(kwinWindows->minimize("Charlie"));
    // KWin hands the focus to the window that had it before: Charlie is second now, behind Bravo.
    ASSERT_TRUE(waitForFocus("Bravo")) << focused();
    ASSERT_TRUE(openSwitcher());
    release();
    expectSwitchedTo("Charlie");
}

// The bridge answers KWin alone: another program on the session bus that calls it is turned away and starts no
// gesture. At quit the script leaves KWin, and its file the runtime folder.
TEST_P(KWinTest, OnlyKWinReachesTheSwitcherAndItsScriptLeavesAtQuit) {
    startClient("Alpha");
    startPavlune(R"({})");
    ASSERT_TRUE(scriptLoaded());
    std::ifstream script(scriptFile());
    std::stringstream text;
    text << script.rdbuf();
    // Where the script calls: the switcher's unique name on the bus, in the script's first lines.
    const auto named = text.str().find("service: \"");
    ASSERT_NE(named, std::string::npos) << text.str().substr(0, 400);
    const auto start = named + std::string("service: \"").size();
    const std::string service = text.str().substr(start, text.str().find('"', start) - start);
    for (const char* method : {"hotkey", "report"}) {
        std::vector<std::string> argv{"gdbus", "call", "--session", "-d", service, "-o", "/Pavlune/KWinBridge", "-m",
                                      std::string("io.github.pavlune.KWinBridge.") + method};
        if (std::string(method) == "report") argv.push_back(R"({"windows": [], "active": ""})");
        auto call = session.spawn(argv, {{}, false, ChildProcess::Errors::merge});
        ASSERT_TRUE(call);
        EXPECT_NE(call->waitForExit(stepTimeout), 0) << method << ": " << call->transcript();
        EXPECT_NE(call->transcript().find("AccessDenied"), std::string::npos) << call->transcript();
    }
    EXPECT_TRUE(pavlune->waitUntilLine(LineMatch::containing("[Pavlune] A caller other than KWin was turned away"),
                                       stepTimeout));
    EXPECT_EQ(pavlune->countLines(panelOnScreen), 0u) << "a stranger's call started a gesture";
    EXPECT_TRUE(running("Alpha"));
    // The refused report changed nothing: the switcher still knows Alpha and switches to it.
    ASSERT_TRUE(openSwitcher());
    release();
    EXPECT_TRUE(waitForFocus("Alpha"));

    pavlune->signal(SIGTERM);
    EXPECT_TRUE(pavlune->waitForExit(stepTimeout).has_value());
    EXPECT_FALSE(scriptLoaded()) << "the script stayed in KWin after the switcher quit";
    EXPECT_FALSE(std::filesystem::exists(scriptFile()));
}

// A combination Plasma already gives to one of its shortcuts is named as on X11: Alt+Tab is KWin's "Walk Through
// Windows". The switcher waits for it, as it does for a key another program holds.
TEST_P(KWinTest, AHotkeyHeldByAPlasmaShortcutIsNamed) {
    startClient("Alpha");
    startPavlune(R"({"switcherModifier": "alt"})");
    EXPECT_TRUE(pavlune->waitUntilLine(logLine("[Pavlune] Alt+Tab is taken by another program; the switcher waits for it"),
                                       stepTimeout));
    EXPECT_TRUE(pavlune->waitUntilLine(
        logLine("[Pavlune] Alt+Tab is held by KDE Plasma's shortcut Walk Through Windows"), stepTimeout));
    EXPECT_FALSE(pavlune->hasLine(LineMatch::containing("CGEventTap開始")));
}

INSTANTIATE_TEST_SUITE_P(Compositors, CompositorSwitchingTest,
                         ::testing::Values(Compositor::phoc, Compositor::sway, Compositor::kwin), [](const auto& info) {
                             switch (info.param) {
                                 case Compositor::phoc: return "phoc";
                                 case Compositor::sway: return "swayWithoutIpc";
                                 default: return "kwin";
                             }
                         });
INSTANTIATE_TEST_SUITE_P(Compositors, KWinTest, ::testing::Values(Compositor::kwin),
                         [](const auto&) { return "kwin"; });

}  // namespace
}  // namespace pavlune::test
