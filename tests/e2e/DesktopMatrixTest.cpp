// The switching gestures under each window manager people run, with and without a compositor: one session per
// manager, the gestures one after another on the same applications, results read from X and the stored order.
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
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

// What a manager needs before the suite, and where its own behaviour differs from the others'.
struct DesktopCase {
    const char* name;
    WindowManager manager;
    bool compositor = false;
    // Its settings live on a session bus (xfconfd, dconf): the bindings are freed there, as a user would.
    bool sessionBus = false;
    std::vector<std::vector<std::string>> freeHotkey;
    // Why the manager has no minimised state, when it has none; the restore gesture is then not asked of it.
    const char* noMinimise = nullptr;
};

DesktopCase desktop(const char* name, WindowManager manager, bool compositor = false, bool sessionBus = false,
                    std::vector<std::vector<std::string>> freeHotkey = {}, const char* noMinimise = nullptr) {
    return DesktopCase{name, manager, compositor, sessionBus, std::move(freeHotkey), noMinimise};
}

void PrintTo(const DesktopCase& c, std::ostream* out) { *out << c.name; }

// GNOME binds <Super>Tab to its application switcher (switch-applications, through XInput 2); a GNOME user who
// wants Super-Tab elsewhere keeps only <Alt>Tab there.
const std::vector<std::vector<std::string>> gnomeFreesSuperTab{
    {"gsettings", "set", "org.gnome.desktop.wm.keybindings", "switch-applications", "['<Alt>Tab']"},
    {"gsettings", "set", "org.gnome.desktop.wm.keybindings", "switch-applications-backward", "['<Shift><Alt>Tab']"},
    {"gsettings", "set", "org.gnome.mutter", "overlay-key", "''"},
};

// Xfce binds <Super>Tab to switch_window_key. Its keyboard settings, on a first change, make the defaults the
// user's own set (override) and then drop the one shortcut; xfconf-query does the same from the command line.
std::vector<std::vector<std::string>> xfceFreesSuperTab() {
    std::vector<std::vector<std::string>> commands;
    const std::string channel = "xfce4-keyboard-shortcuts";
    auto set = [&](const std::string& property, const std::string& type, const std::string& value) {
        commands.push_back({"xfconf-query", "-c", channel, "-p", property, "-n", "-t", type, "-s", value});
    };
    set("/xfwm4/custom/override", "bool", "true");
    // The defaults that matter while switching; the rest of the set is left out of the user's copy.
    set("/xfwm4/custom/<Alt>Tab", "string", "cycle_windows_key");
    set("/xfwm4/custom/<Alt><Shift>Tab", "string", "cycle_reverse_windows_key");
    set("/xfwm4/custom/<Alt>F4", "string", "close_window_key");
    return commands;
}

class DesktopMatrixTest : public ::testing::TestWithParam<DesktopCase>, protected AppDesktop {
protected:
    void SetUp() override {
        const DesktopCase& c = GetParam();
        XSession::Options options;
        options.windowManager = c.manager;
        options.compositor = c.compositor;
        options.sessionBus = c.sessionBus;
        options.beforeManager = c.freeHotkey;
        const auto error = startDesktop(options);
        ASSERT_FALSE(error) << nameOf(c.manager) << " cannot run here: " << *error;
    }

    void TearDown() override {
        clients.clear();
        endDesktop(HasFailure());
    }

    bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = stepTimeout) {
        return probe->waitUntil(condition, timeout);
    }

    // Starts a test client and waits until it is managed and, unless it starts minimised, active.
    TestClient& startClient(const std::string& klass, std::vector<std::string> extra = {}) {
        std::vector<std::string> argv{"--class", "pavlune" + klass + "," + klass};
        argv.insert(argv.end(), extra.begin(), extra.end());
        auto started = TestClient::start(session, argv, stepTimeout);
        EXPECT_TRUE(started) << klass;
        auto& stored = clients[klass];
        stored = std::make_unique<TestClient>(started ? std::move(*started) : TestClient{});
        if (!stored->windows.empty()) {
            const xcb_window_t window = stored->windows.front();
            probe->watch(window);
            EXPECT_TRUE(waitUntil([&] { return probe->isManaged(window); })) << klass << " not managed";
            EXPECT_TRUE(waitForActive(window)) << klass << " not focused on start";
        }
        return *stored;
    }
    xcb_window_t windowOf(const std::string& klass) {
        const auto& windows = clients.at(klass)->windows;
        return windows.empty() ? XCB_NONE : windows.front();
    }

    void startPavlune() {
        // Hidden applications are read from the stored preferences at every show; Echo, in front when the
        // switcher starts, was the last one used.
        fs::create_directories(app.preferencesFolder());
        std::ofstream(app.preferencesFolder() / (std::string(PAVLUNE_BUNDLE_ID) + ".json"))
            << R"({"hiddenApps": ["unknown:Hidden"], "appMruOrder": ["unknown:Echo"]})";
        pavlune = app.start(session.display(), {PAVLUNE_BINARY});
        ASSERT_TRUE(pavlune);
        ASSERT_TRUE(pavlune->waitUntilLine(logLine(startedLine), startupTimeout)) << pavlune->transcript();
        ASSERT_TRUE(pavlune->hasLine(logLine("CGEventTap開始: Cmd+Tab傍受を有効化")))
            << "no hotkey under " << GetParam().name << ":\n" << pavlune->transcript();
    }

    bool waitForActive(xcb_window_t window) {
        return waitUntil([&] { return probe->activeWindow() == window; });
    }
    bool panelShown() { return !probe->mappedPopupsOf(pavlune->pid()).empty(); }
    bool waitForPanel(bool shown) {
        return waitUntil([&] { return panelShown() == shown; });
    }

    std::vector<std::string> storedMruOrder() { return app.storedMruOrder(PAVLUNE_BUNDLE_ID); }
    bool waitForMruHead(const std::string& klass) { return app.waitForMruHead(PAVLUNE_BUNDLE_ID, klass, stepTimeout); }

    // Holds Super, taps Tab and waits for the panel.
    ::testing::AssertionResult openSwitcher() {
        keyboard->press("LWIN");
        keyboard->tap("TAB");
        if (!waitForPanel(true)) return ::testing::AssertionFailure() << "the panel did not appear";
        return ::testing::AssertionSuccess();
    }
    void release() {
        keyboard->release("LWIN");
        EXPECT_TRUE(waitForPanel(false)) << "the panel did not go away";
    }
    // Releases Super once the panel is gone by other means (a digit, Escape), and waits until the switcher has
    // seen the release: after Escape the hotkey is Pavlune's again only from that modifier change on.
    void releaseAfterDismiss() {
        const auto flagsChanged = LineMatch::endingWith("[Pavlune][TAP] callback type=12");
        const std::size_t seen = pavlune->countLines(flagsChanged);
        keyboard->release("LWIN");
        EXPECT_TRUE(pavlune->waitUntilLines(flagsChanged, seen + 1, stepTimeout)) << "the release was not seen";
    }
    void expectSwitchedTo(const std::string& klass) {
        EXPECT_TRUE(waitForActive(windowOf(klass))) << "expected " << klass << " active";
        EXPECT_TRUE(waitForMruHead(klass)) << "expected " << klass << " stored first";
    }

    std::map<std::string, std::unique_ptr<TestClient>> clients;
};

// Each step's list follows from the steps before it: the frontmost application first, then the stored order,
// then the rest by name; "Hidden" never shows.
TEST_P(DesktopMatrixTest, SwitchingGestures) {
    const DesktopCase& c = GetParam();
    startClient("Hidden");
    // xeyes takes no input: the manager never focuses it, and it is never activated before its own step, so it
    // stays last in every list.
    auto eyes = session.spawn({"/usr/bin/xeyes"});
    ASSERT_TRUE(eyes);
    ASSERT_TRUE(waitUntil([&] {
        auto list = probe->clientList();
        return std::any_of(list.begin(), list.end(), [&](auto w) { return probe->wmClass(w).second == "XEyes"; });
    }));
    for (const char* name : {"Alpha", "Bravo", "Charlie", "Delta", "Echo"}) startClient(name);
    startPavlune();
    // The pointer rests where the panel appears, over some application's window, as a person's hand leaves it:
    // where the focus follows the mouse (i3's default), uncovering that window must not give it the focus.
    if (auto screen = probe->rootGeometry(probe->root())) {
        keyboard->movePointerTo(screen->x + screen->width / 2, screen->y + screen->height / 2);
    }

    {
        SCOPED_TRACE("Super-Tab goes to the previous application");  // Echo, Alpha, Bravo, Charlie, Delta
        ASSERT_TRUE(openSwitcher());
        EXPECT_EQ(probe->mappedPopupsOf(pavlune->pid()).size(), 1u);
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
        // Alpha, Delta, Echo, Bravo, Charlie, XEyes: six entries, so six Tabs from the second land on the second
        // again; with Hidden listed they would land on the first.
        SCOPED_TRACE("Tab wraps after the last: the hidden application is absent");
        ASSERT_TRUE(openSwitcher());
        for (int i = 0; i < 6; ++i) keyboard->tap("TAB");
        release();
        expectSwitchedTo("Delta");
    }
    {
        SCOPED_TRACE("a digit activates that entry at once");  // Delta, Alpha, Echo, Bravo, Charlie
        ASSERT_TRUE(openSwitcher());
        keyboard->tap("AE03");
        EXPECT_TRUE(waitForPanel(false)) << "a digit should dismiss the panel at once";
        releaseAfterDismiss();
        expectSwitchedTo("Echo");
    }
    {
        SCOPED_TRACE("Escape activates nothing");  // Echo, Delta, Alpha, Bravo, Charlie
        ASSERT_TRUE(openSwitcher());
        keyboard->tap("ESC");
        EXPECT_TRUE(waitForPanel(false)) << "Escape should dismiss the panel";
        releaseAfterDismiss();
        // Only a switch would move the stored order: another round trip through the switcher shows nothing moved.
        ASSERT_TRUE(openSwitcher());
        release();
        expectSwitchedTo("Delta");
    }
    {
        SCOPED_TRACE("Q closes the selected application and the panel stays");  // Delta, Echo, Alpha, Bravo, Charlie
        const xcb_window_t echo = windowOf("Echo");
        ASSERT_TRUE(openSwitcher());
        keyboard->tap("AD01");
        EXPECT_TRUE(clients.at("Echo")->process->waitForLine("closing", stepTimeout)) << "Echo got no close request";
        EXPECT_TRUE(waitUntil([&] { return !probe->isManaged(echo); }));
        EXPECT_TRUE(panelShown()) << "the panel should stay up after Q";
        release();
        expectSwitchedTo("Alpha");  // the entry that moved up into the selection
    }
    {
        // Alpha, Delta, Bravo, Charlie. The manager focuses the new window; the selection is kept.
        SCOPED_TRACE("an application that opens while the panel is up");
        ASSERT_TRUE(openSwitcher());
        startClient("Foxtrot");
        EXPECT_TRUE(waitForMruHead("Foxtrot")) << "the new application's activation was not recorded";
        EXPECT_TRUE(panelShown()) << "a new window closed the panel";
        release();
        expectSwitchedTo("Delta");
    }
    {
        // Delta, Foxtrot, Alpha, Bravo, Charlie; Bravo ends while the panel is up.
        SCOPED_TRACE("an application that exits while the panel is up");
        const xcb_window_t bravo = windowOf("Bravo");
        ASSERT_TRUE(openSwitcher());
        ASSERT_TRUE(clients.at("Bravo")->process->writeLine("quit"));
        EXPECT_TRUE(waitUntil([&] { return !probe->isManaged(bravo); }));
        EXPECT_TRUE(panelShown()) << "an application's end closed the panel";
        release();
        expectSwitchedTo("Foxtrot");
        // Foxtrot, Delta, Alpha, Charlie: with Bravo still listed the fourth would be Bravo.
        ASSERT_TRUE(openSwitcher());
        keyboard->tap("AE04");
        EXPECT_TRUE(waitForPanel(false));
        releaseAfterDismiss();
        expectSwitchedTo("Charlie");
    }
    if (c.noMinimise) {
        std::printf("[ DIFFERS  ] %s: no minimised application to restore: %s\n", c.name, c.noMinimise);
    } else {
        SCOPED_TRACE("a minimised application is restored");
        TestClient& golf = startClient("Golf");  // stored first, then minimised
        const xcb_window_t window = golf.windows.front();
        // The switcher reads the active window when it gets to it: seen active before it is minimised.
        ASSERT_TRUE(waitForMruHead("Golf"));
        ASSERT_TRUE(golf.process->writeLine("minimize 0"));
        ASSERT_TRUE(waitUntil([&] { return probe->isIconic(window); })) << "the manager did not minimise it";
        // Some managers focus nothing after a minimise: the user clicks Charlie, as one would.
        probe->requestActivation(windowOf("Charlie"));
        ASSERT_TRUE(waitForActive(windowOf("Charlie")));
        ASSERT_TRUE(openSwitcher());  // Charlie, Golf
        release();
        EXPECT_TRUE(waitUntil([&] { return !probe->isIconic(window); })) << "Golf was not restored";
        expectSwitchedTo("Golf");
    }
    {
        // Last in the list; the focus stays where it was, yet Super-Tab goes back and forth.
        SCOPED_TRACE("an application whose windows take no input (xeyes)");
        const auto before = probe->activeWindow();
        ASSERT_TRUE(before);
        const int entries = c.noMinimise ? 5 : 6;  // (Golf,) Charlie, Foxtrot, Delta, Alpha, XEyes
        ASSERT_TRUE(openSwitcher());
        keyboard->tap("AE0" + std::to_string(entries));
        EXPECT_TRUE(waitForPanel(false));
        releaseAfterDismiss();
        EXPECT_TRUE(waitForMruHead("XEyes")) << ::testing::PrintToString(storedMruOrder());
        ASSERT_TRUE(openSwitcher());
        release();
        EXPECT_TRUE(waitUntil([&] { return probe->activeWindow() == before; }));
        EXPECT_TRUE(app.waitUntilStored([&] { return storedMruOrder().size() > 1 && storedMruOrder()[1] == "unknown:XEyes"; },
                                        stepTimeout))
            << "Super-Tab did not come back from xeyes";
    }
    EXPECT_TRUE(pavlune->running());
}

INSTANTIATE_TEST_SUITE_P(
    Managers, DesktopMatrixTest,
    ::testing::Values(
        desktop("openbox", WindowManager::openbox),
        desktop("xfwm4Composited", WindowManager::xfwm4, true, true, xfceFreesSuperTab()),
        desktop("mutter", WindowManager::mutter, true, true, gnomeFreesSuperTab),
        desktop("kwin", WindowManager::kwin, true),
        desktop("i3", WindowManager::i3, false, false, {},
                "i3 keeps every window tiled on its workspace and ignores requests to iconify it"),
        desktop("openboxPicom", WindowManager::openbox, true)),
    [](const ::testing::TestParamInfo<DesktopCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pavlune::test
