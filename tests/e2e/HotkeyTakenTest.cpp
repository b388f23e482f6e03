// Super+Tab held by the desktop's own binding, as Xfce and GNOME ship it: Pavlune names the taken combination,
// its alert's "release" frees the binding in the desktop's settings, and Super-Tab works without a relaunch.
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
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

struct TakenCase {
    const char* name;
    WindowManager manager;
    // The line naming the desktop binding found holding Super+Tab.
    const char* holderLine;
    // Reads the binding back from the desktop's settings, and what it holds once released.
    std::vector<std::string> readBinding;
    const char* releasedValue;
};

void PrintTo(const TakenCase& c, std::ostream* out) { *out << c.name; }

class HotkeyTakenTest : public ::testing::TestWithParam<TakenCase>, protected AppDesktop {
protected:
    void SetUp() override {
        XSession::Options options;
        options.windowManager = GetParam().manager;
        options.compositor = true;
        // The desktop's settings daemon on a bus of the session's own; its bindings at their shipped defaults.
        options.sessionBus = true;
        const auto error = startDesktop(options);
        ASSERT_FALSE(error) << *error;
    }
    void TearDown() override {
        clients.clear();
        endDesktop(HasFailure());
    }

    std::vector<xcb_window_t> modalWindowsOf(pid_t pid) {
        const xcb_atom_t modal = probe->atom("_NET_WM_STATE_MODAL");
        std::vector<xcb_window_t> found;
        for (std::uint32_t window : probe->clientList()) {
            auto owner = probe->cardinals(window, "_NET_WM_PID", XCB_ATOM_CARDINAL);
            if (owner.empty() || owner[0] != static_cast<std::uint32_t>(pid)) continue;
            if (watched.insert(window).second) probe->watch(window);
            auto states = probe->cardinals(window, "_NET_WM_STATE", XCB_ATOM_ATOM);
            if (std::find(states.begin(), states.end(), modal) != states.end()) found.push_back(window);
        }
        return found;
    }
    std::string readBinding() {
        auto reader = session.spawn(GetParam().readBinding);
        if (!reader || reader->waitForExit(stepTimeout) != 0) return "(unreadable)";
        return reader->transcript();
    }

    std::vector<TestClient> clients;
    std::set<xcb_window_t> watched;
};

TEST_P(HotkeyTakenTest, TheWarningNamesTheComboAndReleasingTheBindingFreesSuperTab) {
    const TakenCase& c = GetParam();
    for (const char* name : {"Alpha", "Bravo"}) {
        auto client = TestClient::start(session, {"--class", std::string("pavlune") + name + "," + name});
        ASSERT_TRUE(client);
        probe->watch(client->windows.front());
        clients.push_back(std::move(*client));
    }
    const xcb_window_t alpha = clients[0].windows.front();
    const xcb_window_t bravo = clients[1].windows.front();
    ASSERT_TRUE(probe->waitUntil([&] { return probe->activeWindow() == bravo; }, stepTimeout));
    const std::string before = readBinding();

    // Pavlune in the same user session: the desktop's settings are the ones its tools reach. Its data folders
    // stay private, so GSettings is shown the system's schemas directly.
    const auto folder = session.folder();
    pavlune = app.start(session.display(), {PAVLUNE_BINARY},
                        {{"DBUS_SESSION_BUS_ADDRESS", session.busAddress()},
                         {"XDG_CONFIG_HOME", (folder / "config").string()},
                         {"XDG_RUNTIME_DIR", (folder / "run").string()},
                         {"GSETTINGS_SCHEMA_DIR", "/usr/share/glib-2.0/schemas"}});
    ASSERT_TRUE(pavlune);
    ASSERT_TRUE(pavlune->waitUntilLine(logLine("[Pavlune] 起動完了"), startupTimeout)) << pavlune->transcript();
    EXPECT_TRUE(pavlune->hasLine(logLine("[Pavlune] Super+Tab is taken by another program; the switcher waits for it")));
    EXPECT_FALSE(pavlune->hasLine(logLine("CGEventTapの開始に失敗。アクセシビリティ権限を確認してください。")))
        << "the permission advice is wrong for a taken hotkey";
    EXPECT_TRUE(pavlune->waitUntilLine(logLine(c.holderLine), stepTimeout));
    EXPECT_EQ(readBinding(), before) << "nothing changes before the user's click";

    // The alert, once: its default button releases the binding.
    xcb_window_t dialog = XCB_NONE;
    ASSERT_TRUE(probe->waitUntil(
        [&] {
            auto alerts = modalWindowsOf(pavlune->pid());
            if (alerts.empty()) return false;
            dialog = alerts.back();
            return true;
        },
        stepTimeout))
        << "no alert";
    ASSERT_EQ(session.spawn({"xdotool", "windowactivate", "--sync", std::to_string(dialog)})->waitForExit(stepTimeout), 0);
    keyboard->tap("RTRN");
    ASSERT_TRUE(pavlune->waitUntilLine(logLine("[Pavlune] The switcher hotkey is free again; the switcher is on"),
                                       stepTimeout));
    EXPECT_EQ(readBinding(), c.releasedValue);

    // Super-Tab now switches, in the same process.
    ASSERT_TRUE(probe->waitUntil([&] { return probe->activeWindow() == bravo; }, stepTimeout));
    keyboard->press("LWIN");
    keyboard->tap("TAB");
    EXPECT_TRUE(probe->waitUntil([&] { return !probe->mappedPopupsOf(pavlune->pid()).empty(); }, stepTimeout))
        << "the panel did not appear";
    keyboard->release("LWIN");
    EXPECT_TRUE(probe->waitUntil([&] { return probe->activeWindow() == alpha; }, stepTimeout));
    EXPECT_TRUE(pavlune->running());
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, HotkeyTakenTest,
    ::testing::Values(
        TakenCase{"xfwm4", WindowManager::xfwm4, "[Pavlune] Super+Tab is held by Xfce's shortcut switch_window_key",
                  {"xfconf-query", "-c", "xfce4-keyboard-shortcuts", "-p", "/xfwm4/custom/<Super>Tab"},
                  "(unreadable)"},
        TakenCase{"mutter", WindowManager::mutter,
                  "[Pavlune] Super+Tab is held by GNOME's shortcut switch-applications, overlay-key",
                  {"gsettings", "get", "org.gnome.desktop.wm.keybindings", "switch-applications"},
                  "['<Alt>Tab']\n"}),
    [](const ::testing::TestParamInfo<TakenCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pavlune::test
