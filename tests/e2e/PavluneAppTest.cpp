// The whole application under Xvfb and openbox: real clients, the real binary, driven through XTEST.
#include <gtest/gtest.h>

#include <signal.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/x11/AppDesktop.h"
#include "support/x11/ChildProcess.h"
#include "support/x11/PavluneApp.h"
#include "support/x11/TestClient.h"
#include "support/x11/XProbe.h"
#include "support/x11/XSession.h"
#include "support/x11/XTestKeyboard.h"

namespace pavlune::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Logged for each modifier change the key tap reports (a flags-changed event).
constexpr const char* modifierChangeLine = "[Pavlune][TAP] callback type=12";

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class PavluneAppTest : public ::testing::Test, protected AppDesktop {
protected:
    void SetUp() override {
        const auto error = startDesktop();
        ASSERT_FALSE(error) << *error;
    }

    void TearDown() override {
        clients.clear();
        endDesktop(HasFailure());
    }

    // Waits on the display's events until the condition holds.
    bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
        return probe->waitUntil(condition, timeout);
    }

    // Starts a test client of class `klass` and waits until the window manager manages its windows and,
    // unless it starts minimised, has focused it.
    TestClient& startClient(const std::string& klass, std::vector<std::string> extra = {}) {
        std::vector<std::string> argv{"--class", "pavlune" + klass + "," + klass};
        const bool iconic = std::find(extra.begin(), extra.end(), "--iconic") != extra.end();
        argv.insert(argv.end(), extra.begin(), extra.end());
        auto started = TestClient::start(session, argv, stepTimeout);
        EXPECT_TRUE(started) << klass;
        TestClient client = started ? std::move(*started) : TestClient{};
        EXPECT_FALSE(client.windows.empty()) << klass;
        // Their state (minimised or not) wakes waits from now on.
        for (xcb_window_t window : client.windows) probe->watch(window);
        if (!client.windows.empty()) {
            const xcb_window_t window = client.windows.front();
            EXPECT_TRUE(waitUntil([&] { return probe->isManaged(window); }, stepTimeout)) << klass;
            if (!iconic) {
                // The manager focuses the newest window; a client of several windows has any of them active.
                const auto& windows = client.windows;
                EXPECT_TRUE(waitUntil(
                    [&] {
                        return std::find(windows.begin(), windows.end(), probe->activeWindow()) != windows.end();
                    },
                    stepTimeout))
                    << klass;
            }
        }
        auto& stored = clients[klass];
        stored = std::make_unique<TestClient>(std::move(client));
        return *stored;
    }
    TestClient& client(const std::string& klass) { return *clients.at(klass); }
    xcb_window_t windowOf(const std::string& klass) { return client(klass).windows.front(); }

    void startPavlune() {
        pavlune = app.start(session.display(), {PAVLUNE_BINARY});
        ASSERT_TRUE(pavlune);
        ASSERT_TRUE(pavlune->waitUntilLine(logLine(startedLine), startupTimeout)) << pavlune->transcript();
    }

    bool waitForActive(xcb_window_t window) {
        return waitUntil([&] { return probe->activeWindow() == window; }, stepTimeout);
    }
    bool panelShown() { return !probe->mappedPopupsOf(pavlune->pid()).empty(); }
    bool waitForPanel(bool shown) {
        return waitUntil([&] { return panelShown() == shown; }, stepTimeout);
    }

    // The stored recent-use list as the application last wrote it.
    std::vector<std::string> storedMruOrder() {
        const fs::path folder = app.preferencesFolder();
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error)) {
            if (entry.path().extension() != ".json") continue;
            auto json = nlohmann::json::parse(readFile(entry.path()), nullptr, false);
            if (json.is_object() && json.contains("appMruOrder") && json["appMruOrder"].is_array()) {
                std::vector<std::string> keys;
                for (const auto& key : json["appMruOrder"]) {
                    if (key.is_string()) keys.push_back(key.get<std::string>());
                }
                return keys;
            }
        }
        return {};
    }
    bool waitForMruHead(const std::string& key) {
        return app.waitUntilStored(
            [&] {
                auto keys = storedMruOrder();
                return !keys.empty() && keys.front() == key;
            },
            stepTimeout);
    }

    // Holds Super, taps Tab and waits for the panel.
    void openSwitcher() {
        keyboard->press("LWIN");
        keyboard->tap("TAB");
        ASSERT_TRUE(waitForPanel(true)) << "the panel did not appear";
    }
    void releaseSwitcher() {
        keyboard->release("LWIN");
        ASSERT_TRUE(waitForPanel(false)) << "the panel did not go away";
    }
    // Super-Tab, `tabs` more Tabs, release.
    void switchWithTabs(int tabs) {
        openSwitcher();
        for (int i = 0; i < tabs; ++i) keyboard->tap("TAB");
        releaseSwitcher();
    }
    // Super-Tab, then the digit key (1 to 9, 0 as 10) while Super is still held.
    void switchWithDigit(int digit) {
        openSwitcher();
        keyboard->tap("AE" + std::string(digit < 10 ? "0" : "") + std::to_string(digit));
        EXPECT_TRUE(waitForPanel(false)) << "a digit should dismiss the panel at once";
        keyboard->release("LWIN");
    }

    const fs::path home = app.folder();
    std::map<std::string, std::unique_ptr<TestClient>> clients;

};

// With nothing stored yet the panel lists the frontmost application, then the others by name; every activation
// moves its key to the front of the stored list. Each step's expectation follows from the steps before it.
TEST_F(PavluneAppTest, SwitchingFollowsRecentUseAndStoresIt) {
    // Charlie has a desktop entry, so its key is the entry's id and name rather than "unknown".
    std::ofstream(home / "data/applications/pavlune-charlie.desktop")
        << "[Desktop Entry]\nType=Application\nName=Charlie Editor\nExec=true\nStartupWMClass=Charlie\n";
    for (const char* name : {"Alpha", "Bravo", "Charlie", "Delta"}) startClient(name);
    startPavlune();

    enum class Gesture { tabs, digit, escape };
    struct Step {
        const char* what;
        Gesture gesture;
        int count;
        const char* activated;
        const char* storedKey;
    };
    const Step steps[] = {
        // Shown as Delta (frontmost), Alpha, Bravo, Charlie; Super-Tab selects the second entry.
        {"Super-Tab selects the entry after the frontmost", Gesture::tabs, 0, "Alpha", "unknown:Alpha"},
        // Alpha (frontmost), then Bravo, Charlie Editor, Delta by name.
        {"each Tab moves one further", Gesture::tabs, 1, "Charlie", "pavlune-charlie.desktop:Charlie Editor"},
        // Charlie, Alpha, Bravo, Delta.
        {"a digit activates that entry at once", Gesture::digit, 4, "Delta", "unknown:Delta"},
        {"Escape activates nothing", Gesture::escape, 0, "Delta", "unknown:Delta"},
        // Delta, Charlie, Alpha, Bravo.
        {"recent use orders the rest", Gesture::tabs, 2, "Bravo", "unknown:Bravo"},
        // Bravo, Delta, Charlie, Alpha: Tab past the end wraps to the start.
        {"Tab wraps", Gesture::tabs, 4, "Delta", "unknown:Delta"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        switch (step.gesture) {
            case Gesture::tabs:
                openSwitcher();
                ASSERT_EQ(probe->mappedPopupsOf(pavlune->pid()).size(), 1u);
                for (int i = 0; i < step.count; ++i) keyboard->tap("TAB");
                releaseSwitcher();
                break;
            case Gesture::digit:
                switchWithDigit(step.count);
                break;
            case Gesture::escape: {
                openSwitcher();
                keyboard->tap("ESC");
                EXPECT_TRUE(waitForPanel(false)) << "Escape should dismiss the panel";
                // After Escape, Tab is the focused window's until the modifiers change; as a person would, the
                // next gesture waits until the switcher has seen Super go up and taken Super-Tab back.
                const auto modifierChanges = pavlune->countLines(logLine(modifierChangeLine));
                keyboard->release("LWIN");
                EXPECT_TRUE(pavlune->waitUntilLines(logLine(modifierChangeLine), modifierChanges + 1, stepTimeout));
                break;
            }
        }
        EXPECT_TRUE(waitForActive(windowOf(step.activated))) << "expected " << step.activated << " active";
        EXPECT_TRUE(waitForMruHead(step.storedKey)) << "expected " << step.storedKey << " stored first";
        EXPECT_TRUE(pavlune->running());
    }
}

// Hover comes from the panel's own pointer events, not from polling the pointer: a pointer resting on a cell
// when the panel appears selects nothing, and moving it over a cell selects that cell.
TEST_F(PavluneAppTest, MovingThePointerOverACellSelectsItAndAPointerAtRestDoesNot) {
    for (const char* name : {"Alpha", "Bravo", "Charlie"}) startClient(name);
    startPavlune();
    // Shown as Charlie (frontmost), Alpha, Bravo: learn where the third cell is, and activate Alpha.
    openSwitcher();
    const auto popups = probe->mappedPopupsOf(pavlune->pid());
    ASSERT_EQ(popups.size(), 1u);
    const auto panel = probe->rootGeometry(popups.front());
    ASSERT_TRUE(panel);
    releaseSwitcher();
    ASSERT_TRUE(waitForActive(windowOf("Alpha")));
    // One row of three square cells, 20 points from the edges and 8 apart.
    const int cell = (panel->width - 2 * 20 - 2 * 8) / 3;
    const int thirdX = panel->x + 20 + 2 * (cell + 8) + cell / 2;
    const int middleY = panel->y + panel->height / 2;

    // Alpha, Bravo, Charlie: the pointer rests on Charlie's cell as the panel appears; Bravo stays selected.
    keyboard->movePointerTo(thirdX, middleY);
    switchWithTabs(0);
    EXPECT_TRUE(waitForActive(windowOf("Bravo"))) << "a pointer at rest must not select the cell beneath it";

    // Bravo, Alpha, Charlie: the pointer moves within Charlie's cell while the panel is up, and the panel
    // redraws its selection before Super goes up.
    openSwitcher();
    probe->watchDrawing(probe->mappedPopupsOf(pavlune->pid()).front());
    // The drawing that follows the map, unless it came before the watch.
    waitUntil([&] { return probe->drawings() > 0; }, 300ms);
    const int before = probe->drawings();
    keyboard->movePointerTo(thirdX + 6, middleY + 6);
    EXPECT_TRUE(waitUntil([&] { return probe->drawings() > before; }, stepTimeout)) << "no redraw after the move";
    releaseSwitcher();
    EXPECT_TRUE(waitForActive(windowOf("Charlie"))) << "moving over a cell must select it";
}

// Releasing Super sends the activation before the panel leaves the screen: hiding the window waits on the
// server, and the user waits for the switched-to window, not for the panel to go. The probe hears both on the
// root, in the order the server handled them.
TEST_F(PavluneAppTest, TheActivationReachesTheServerBeforeThePanelIsUnmapped) {
    for (const char* name : {"Alpha", "Bravo"}) startClient(name);
    startPavlune();
    openSwitcher();
    const auto popups = probe->mappedPopupsOf(pavlune->pid());
    ASSERT_EQ(popups.size(), 1u);
    const xcb_window_t panel = popups.front();
    const xcb_atom_t activeAtom = probe->atom("_NET_ACTIVE_WINDOW");
    probe->sync();
    while (probe->nextEvent(std::chrono::steady_clock::now())) {
    }
    keyboard->release("LWIN");

    // The unmap comes twice (the real one and the withdrawal's synthetic copy): the first one counts.
    std::vector<std::string> order;
    const auto deadline = std::chrono::steady_clock::now() + stepTimeout;
    while (order.size() < 2) {
        auto event = probe->nextEvent(deadline);
        if (!event) break;
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CLIENT_MESSAGE) {
            const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event.get());
            if (message->type == activeAtom && message->window == windowOf("Alpha")) order.push_back("activation");
        } else if (type == XCB_UNMAP_NOTIFY) {
            const bool seen = std::find(order.begin(), order.end(), "unmap") != order.end();
            if (reinterpret_cast<const xcb_unmap_notify_event_t*>(event.get())->window == panel && !seen) {
                order.push_back("unmap");
            }
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"activation", "unmap"}));
    EXPECT_TRUE(waitForActive(windowOf("Alpha")));
}

// Q sends the selected application a close request and drops it from the open panel; the selection stays
// at its position, so releasing Super activates the entry that moved up.
TEST_F(PavluneAppTest, QuitClosesTheSelectedApplicationWhileThePanelStays) {
    for (const char* name : {"Alpha", "Bravo", "Charlie"}) startClient(name);
    startPavlune();
    const xcb_window_t alpha = windowOf("Alpha");

    openSwitcher();  // Charlie, Alpha (selected), Bravo
    keyboard->tap("AD01");
    EXPECT_TRUE(client("Alpha").process->waitForLine("closing", stepTimeout)) << "Alpha got no close request";
    EXPECT_TRUE(waitUntil([&] { return !probe->isManaged(alpha); }, stepTimeout));
    EXPECT_TRUE(panelShown()) << "the panel should stay up after Q";
    EXPECT_TRUE(client("Bravo").process && client("Charlie").process);
    releaseSwitcher();
    EXPECT_TRUE(waitForActive(windowOf("Bravo")));
}

// An application whose standard windows are all minimised gets one back when it is activated; one that
// still shows a window is only activated, its minimised windows left alone.
enum class RestoreStart { iconic, minimisedLater, oneOfTwoMinimised };
struct RestoreCase {
    const char* what;
    RestoreStart start;
};

// Each case on a desktop of its own: a second switcher in the same session would find the hotkey taken.
class PavluneRestoreTest : public PavluneAppTest, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(PavluneRestoreTest, ActivationRestoresOnlyFullyMinimisedApplications) {
    const RestoreCase& c = GetParam();
    std::vector<std::string> extra;
    if (c.start == RestoreStart::iconic) extra = {"--iconic"};
    if (c.start == RestoreStart::oneOfTwoMinimised) extra = {"--window", "normal", "--window", "normal"};
    TestClient& alpha = startClient("Alpha", extra);
    ASSERT_FALSE(alpha.windows.empty());
    const xcb_window_t minimised = alpha.windows.back();
    if (c.start != RestoreStart::iconic) {
        ASSERT_TRUE(alpha.process->writeLine("minimize " + std::to_string(alpha.windows.size() - 1)));
    }
    ASSERT_TRUE(waitUntil([&] { return probe->isIconic(minimised); }, stepTimeout));
    startClient("Bravo");
    startPavlune();

    switchWithTabs(0);  // Bravo, Alpha (selected)
    const xcb_window_t expectedActive = alpha.windows.front();
    EXPECT_TRUE(waitForActive(expectedActive));
    if (c.start == RestoreStart::oneOfTwoMinimised) {
        EXPECT_FALSE(probe->isIconic(alpha.windows.front()));
        // Give a wrong restore the time a right one takes before looking: wait for the stored key.
        EXPECT_TRUE(waitForMruHead("unknown:Alpha"));
        EXPECT_TRUE(probe->isIconic(minimised)) << "a visible application's minimised window was restored";
    } else {
        EXPECT_TRUE(waitUntil([&] { return !probe->isIconic(minimised); }, stepTimeout));
    }
}

INSTANTIATE_TEST_SUITE_P(Starts, PavluneRestoreTest,
                         ::testing::Values(RestoreCase{"startedMinimised", RestoreStart::iconic},
                                           RestoreCase{"minimisedAfterMapping", RestoreStart::minimisedLater},
                                           RestoreCase{"oneOfTwoWindowsMinimised", RestoreStart::oneOfTwoMinimised}),
                         [](const ::testing::TestParamInfo<RestoreCase>& info) { return std::string(info.param.what); });

// The list is read afresh at every show: a client that quit is gone, a new one is there.
TEST_F(PavluneAppTest, EachShowListsTheClientsRunningThen) {
    for (const char* name : {"Alpha", "Bravo", "Charlie"}) startClient(name);
    startPavlune();

    switchWithDigit(3);  // Charlie, Alpha, Bravo
    ASSERT_TRUE(waitForActive(windowOf("Bravo")));
    ASSERT_TRUE(waitForMruHead("unknown:Bravo"));

    const xcb_window_t alpha = windowOf("Alpha");
    ASSERT_TRUE(client("Alpha").process->writeLine("quit"));
    ASSERT_TRUE(waitUntil([&] { return !probe->isManaged(alpha); }, stepTimeout));
    startClient("Zulu");
    // Activations made elsewhere (here the window manager focusing a new window) are recorded too.
    ASSERT_TRUE(waitForMruHead("unknown:Zulu"));

    // Zulu, Bravo, Charlie; with Alpha still listed the third entry would be Alpha.
    switchWithDigit(3);
    EXPECT_TRUE(waitForActive(windowOf("Charlie")));
    ASSERT_TRUE(waitForMruHead("unknown:Charlie"));
    // Charlie, Zulu, Bravo.
    switchWithDigit(2);
    EXPECT_TRUE(waitForActive(windowOf("Zulu")));
}

// A client of another machine names no process here: it is listed at every show, not dropped as dead.
TEST_F(PavluneAppTest, AnotherMachinesClientIsListedAtEveryShow) {
    startClient("Alpha");
    // It announces its own machine's pid, which names no process here.
    startClient("Remote", {"--machine", "faraway.example.org", "--pid", "2147483000"});
    startPavlune();

    const char* expected[] = {"Alpha", "Remote", "Alpha"};
    for (const char* name : expected) {
        SCOPED_TRACE(name);
        switchWithTabs(0);  // the other one of the two
        EXPECT_TRUE(waitForActive(windowOf(name)));
        EXPECT_TRUE(waitForMruHead(std::string("unknown:") + name));
    }
}

// An application whose windows take no keyboard input (xeyes, xclock) is raised but the window manager leaves the
// focus where it was. Switching to it still makes it the most recent and frontmost, so that Super-Tab goes back
// and forth between it and the other application; the focus is never forced onto it.
struct NoInputCase {
    const char* what;
    std::vector<std::string> argv;  // empty: the test client with --no-input
    const char* klass;
};

void PrintTo(const NoInputCase& c, std::ostream* out) { *out << c.what; }

class PavluneNoInputTest : public PavluneAppTest, public ::testing::WithParamInterface<NoInputCase> {
protected:
    std::optional<xcb_window_t> topmost() {
        auto order = probe->stackingOrder();
        if (order.empty()) return std::nullopt;
        return order.back();
    }
    // Whether `window` is `ancestor` or lies inside it (the focus may rest on the manager's frame).
    bool isInside(xcb_window_t window, xcb_window_t ancestor) {
        for (int depth = 0; window != XCB_NONE && window != probe->root() && depth < 16; ++depth) {
            if (window == ancestor) return true;
            window = probe->parent(window);
        }
        return false;
    }
    // The managed window whose WM_CLASS class is `klass`.
    std::optional<xcb_window_t> managedWindowOfClass(const std::string& klass) {
        for (xcb_window_t window : probe->clientList()) {
            if (probe->wmClass(window).second == klass) return window;
        }
        return std::nullopt;
    }
};

TEST_P(PavluneNoInputTest, SuperTabTogglesBetweenItAndTheFocusedApplication) {
    const NoInputCase& c = GetParam();
    startClient("Alpha");
    const xcb_window_t alpha = windowOf("Alpha");
    std::vector<std::string> argv = c.argv;
    if (argv.empty()) argv = {PAVLUNE_X11_TEST_CLIENT, "--class", std::string("pavlune") + c.klass + "," + c.klass, "--no-input"};
    auto process = session.spawn(argv, {{}, true});  // the test client ends when its input does
    ASSERT_TRUE(process);
    std::optional<xcb_window_t> found;
    ASSERT_TRUE(waitUntil([&] { return (found = managedWindowOfClass(c.klass)).has_value(); }, stepTimeout));
    const xcb_window_t eyes = *found;
    ASSERT_TRUE(waitUntil([&] { return topmost() == eyes; }, stepTimeout));
    ASSERT_EQ(probe->activeWindow(), alpha) << "the window manager focused a window that takes no input";
    startPavlune();

    const std::string eyesKey = std::string("unknown:") + c.klass;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        const bool toEyes = round % 2 == 0;
        switchWithTabs(0);
        EXPECT_TRUE(waitForMruHead(toEyes ? eyesKey : "unknown:Alpha"));
        EXPECT_TRUE(waitUntil([&] { return topmost() == (toEyes ? eyes : alpha); }, stepTimeout));
        EXPECT_EQ(probe->activeWindow(), alpha);
        EXPECT_TRUE(isInside(probe->inputFocus(), alpha)) << "the focus left the application that had it";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Clients, PavluneNoInputTest,
    ::testing::Values(NoInputCase{"testClient", {}, "Eyes"}, NoInputCase{"xeyes", {"/usr/bin/xeyes"}, "XEyes"}),
    [](const ::testing::TestParamInfo<NoInputCase>& info) { return std::string(info.param.what); });

// A window manager that binds Super-Tab itself: the tap cannot start, says why, and the application stays.
TEST_F(PavluneAppTest, SuperTabTakenByAnotherClientIsReportedAndTheAppKeepsRunning) {
    startClient("Alpha");
    auto grabber = session.spawn({PAVLUNE_E2E_KEYGRABBER, "key", std::to_string(keyboard->keycode("TAB")),
                                  std::to_string(keyboard->keymap().switcherMask())},
                                 {{}, true});
    ASSERT_TRUE(grabber && grabber->waitForLine("grabbed", stepTimeout));
    startPavlune();

    EXPECT_TRUE(pavlune->waitUntilLine(
        logLine("[Pavlune] Super+Tab is taken by another program; the switcher waits for it"), stepTimeout));
    EXPECT_TRUE(pavlune->hasLine(logLine("[Pavlune][TAP] Super+Tab is already grabbed by another X client")));
    // The permission advice would send the user the wrong way.
    EXPECT_FALSE(pavlune->hasLine(logLine("CGEventTapの開始に失敗。アクセシビリティ権限を確認してください。")));
    EXPECT_FALSE(pavlune->hasLine(logLine("CGEventTapの作成に失敗しました")));
    keyboard->press("LWIN");
    keyboard->tap("TAB");
    keyboard->release("LWIN");
    EXPECT_FALSE(waitUntil([&] { return panelShown(); }, 1s));
    EXPECT_TRUE(pavlune->running());
}

// This desktop has no tray: the running switcher, found by nothing else, shows its settings window instead.
TEST_F(PavluneAppTest, ASecondInstanceExitsWithStatusOne) {
    startPavlune();
    auto second = app.start(session.display(), {PAVLUNE_BINARY});
    ASSERT_TRUE(second);
    EXPECT_EQ(second->waitForExit(startupTimeout), 1);
    EXPECT_NE(second->transcript().find("already running (pid " + std::to_string(pavlune->pid()) + ")"),
              std::string::npos)
        << second->transcript();
    EXPECT_TRUE(pavlune->running());
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto windows = probe->clientsOf(pavlune->pid());
            return std::find(windows.begin(), windows.end(), probe->activeWindow()) != windows.end();
        },
        stepTimeout))
        << "the settings window did not come to the front";
    EXPECT_TRUE(pavlune->hasLine(logLine("[Pavlune] Launched again with no tray to show the menu on; showing the settings")));
}

// Later launches reach the running switcher: --settings brings its settings window to the front, --quit ends it the
// way its Quit item does; with none running, --settings starts one that shows them and --quit says so.
TEST_F(PavluneAppTest, TheCommandLineReachesTheRunningSwitcher) {
    const auto settingsInFront = [&] {
        const auto windows = probe->clientsOf(pavlune->pid());
        return std::find(windows.begin(), windows.end(), probe->activeWindow()) != windows.end();
    };
    const auto run = [&](const std::vector<std::string>& argv) {
        auto process = app.start(session.display(), argv);
        const auto status = process ? process->waitForExit(startupTimeout) : std::nullopt;
        return std::make_pair(status, process ? process->transcript() : std::string());
    };
    startClient("Alpha");
    startPavlune();
    EXPECT_FALSE(settingsInFront());
    EXPECT_EQ(run({PAVLUNE_BINARY, "--settings"}).first, 0);
    EXPECT_TRUE(waitUntil(settingsInFront, stepTimeout)) << "the settings window did not come to the front";
    EXPECT_EQ(run({PAVLUNE_BINARY, "--quit"}).first, 0);
    EXPECT_EQ(pavlune->waitForExit(startupTimeout), 0) << pavlune->transcript();
    EXPECT_TRUE(pavlune->hasLine(logLine("[Pavlune] Asked to quit by a later launch")));
    EXPECT_TRUE(pavlune->hasLine(logLine("CGEventTap停止")));

    const auto [status, said] = run({PAVLUNE_BINARY, "--quit"});
    EXPECT_EQ(status, 1);
    EXPECT_EQ(said, "pavlune: Pavlune is not running.\n");

    pavlune = app.start(session.display(), {PAVLUNE_BINARY, "--settings"});
    ASSERT_TRUE(pavlune);
    ASSERT_TRUE(pavlune->waitUntilLine(logLine(startedLine), startupTimeout)) << pavlune->transcript();
    EXPECT_TRUE(waitUntil(settingsInFront, stepTimeout)) << "a switcher started by --settings did not show them";
}

// A lock file that cannot be opened (here: the runtime folder does not exist) is not another instance: the
// switcher says what failed and starts anyway.
TEST_F(PavluneAppTest, ALockFileThatCannotBeOpenedIsReportedAndTheSwitcherStarts) {
    const fs::path missing = home / "no-such-runtime-folder";
    pavlune = app.start(session.display(), {PAVLUNE_BINARY}, {{"XDG_RUNTIME_DIR", missing.string()}});
    ASSERT_TRUE(pavlune);
    ASSERT_TRUE(pavlune->waitUntilLine(logLine(startedLine), startupTimeout)) << pavlune->transcript();
    EXPECT_TRUE(pavlune->hasLine(logLine("[Pavlune] Starting without the single-instance guard: cannot open the "
                                         "single-instance lock " + (missing / "pavlune.lock").string() +
                                         ": No such file or directory")));
    EXPECT_EQ(pavlune->transcript().find("already running"), std::string::npos);
}

// SIGTERM, SIGINT and SIGHUP end the application the way its Quit item does: the switcher stops (its key grabs
// go, "CGEventTap停止") and the process exits with status 0.
class PavluneSignalTest : public PavluneAppTest, public ::testing::WithParamInterface<int> {};

TEST_P(PavluneSignalTest, TerminationSignalsRunTheNormalTerminationAndExitZero) {
    startPavlune();
    ASSERT_TRUE(pavlune->signal(GetParam()));
    EXPECT_EQ(pavlune->waitForExit(startupTimeout), 0) << pavlune->transcript();
    EXPECT_TRUE(pavlune->hasLine(logLine("CGEventTap停止")));
    EXPECT_TRUE(pavlune->hasLine(logLine(std::string("[Pavlune] SIG") + sigabbrev_np(GetParam()) + " received; quitting")));
}

INSTANTIATE_TEST_SUITE_P(Signals, PavluneSignalTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) { return "SIG" + std::string(sigabbrev_np(info.param)); });

// The X server going away ends the application with one line saying so, instead of spinning on the dead
// connection or waiting on it.
TEST_F(PavluneAppTest, LosingTheXServerEndsTheProcessWithOneLine) {
    startClient("Alpha");
    startPavlune();
    // Startup logs on after its "started" line; only what follows its last line comes from the loss.
    ASSERT_TRUE(pavlune->waitUntilLine(logLine("[Pavlune] .appバンドル外実行のため自動更新チェックを無効化"),
                                       startupTimeout))
        << pavlune->transcript();
    const std::size_t before = pavlune->transcript().size();
    keyboard.reset();
    probe.reset();
    session.stopServer();
    const auto status = pavlune->waitForExit(startupTimeout);
    ASSERT_TRUE(status) << "still running, or ended by a signal:\n" << pavlune->transcript();
    EXPECT_EQ(*status, 1);
    const std::string after = pavlune->transcript().substr(before);
    EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 1) << after;
    EXPECT_TRUE(pavlune->hasLine(logLine("[Pavlune] The connection to the X server was lost; quitting"))) << after;
}

// Help, the version and a mistaken option need no display and start nothing.
TEST(PavluneCommandLineTest, HelpVersionAndMistakesPrintAndEnd) {
    PavluneApp app;
    ASSERT_TRUE(app.isReady());
    struct Case {
        std::vector<std::string> options;
        int status;
        const char* firstLine;
    };
    const Case cases[] = {
        {{"--help"}, 0, "Usage: pavlune [OPTION]"},
        {{"--version"}, 0, "Pavlune "},
        {{"--frobnicate"}, 2, "pavlune: unknown option --frobnicate"},
        {{"--settings", "--quit"}, 2, "pavlune: --settings and --quit cannot be used together"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{PAVLUNE_BINARY};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        auto process = app.start(std::nullopt, argv);
        ASSERT_TRUE(process);
        EXPECT_EQ(process->waitForExit(startupTimeout), c.status) << c.options.front();
        const std::string output = process->transcript();
        EXPECT_EQ(output.rfind(c.firstLine, 0), 0u) << output;
        // A mistake is followed by the usage, as help prints it.
        if (c.status == 2) EXPECT_NE(output.find("Usage: pavlune [OPTION]"), std::string::npos) << output;
    }
}

// The login switch needs no display: with none set it still answers, in one line.
TEST(PavluneCommandLineTest, LoginStatusWithoutDisplayPrintsOneLineAndReportsNotRegistered) {
    PavluneApp app;
    ASSERT_TRUE(app.isReady());
    auto process = app.start(std::nullopt, {PAVLUNE_BINARY, "--login", "status"});
    ASSERT_TRUE(process);
    EXPECT_EQ(process->waitForExit(startupTimeout), 1);
    const std::string output = process->transcript();
    EXPECT_FALSE(output.empty());
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
}

}  // namespace
}  // namespace pavlune::test
