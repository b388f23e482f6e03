// The tray under sway: with waybar as the StatusNotifier host on a private session bus, Pavlune's icon registers,
// its menu is published over D-Bus, "Settings..." opens the settings window as a Wayland window and "Quit" ends the
// program cleanly; with no host at all the log says once that there is no tray.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/PollFdEventLoop.h"
#include "platform/wayland/SwayIpc.h"
#include "platform/wayland/SwayIpcMessage.h"
#include "platform/wayland/SwayTree.h"
#include "support/x11/AppDesktop.h"
#include "support/x11/ChildProcess.h"
#include "support/x11/PavluneApp.h"
#include "support/x11/WaylandKeyboard.h"
#include "support/x11/WaylandSession.h"

namespace pavlune::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using platform::wayland::SwayIpc;
using platform::wayland::SwayIpcMessage;
using platform::wayland::SwayTree;

const LineMatch noTray = LineMatch::containing("[Pavlune] No system tray is running");

WaylandSession::Options withBus() {
    WaylandSession::Options options;
    options.sessionBus = true;
    return options;
}

class SwayTrayTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (pavlune && HasFailure()) std::printf("%s\n", pavlune->transcript().c_str());
        pavlune.reset();
        clients.clear();
        waybar.reset();
        sway.stop();
    }

    void startPavlune() {
        pavlune = app.start(std::nullopt, {PAVLUNE_BINARY},
                            {{"WAYLAND_DISPLAY", (sway.runtime() / sway.waylandDisplay()).string()},
                             {"SWAYSOCK", sway.ipcSocket()},
                             {"XDG_SESSION_TYPE", "wayland"},
                             {"DBUS_SESSION_BUS_ADDRESS", sway.busAddress().empty()
                                                              ? std::nullopt
                                                              : std::optional<std::string>(sway.busAddress())},
                             {"LANG", "C.UTF-8"}});
        ASSERT_TRUE(pavlune);
        ASSERT_TRUE(pavlune->waitUntilLine(logLine(startedLine), startupTimeout)) << pavlune->transcript();
    }

    // gdbus on the private bus; its output, or nothing when the call failed.
    std::optional<std::string> gdbus(const std::string& command, std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"gdbus", command, "--address", sway.busAddress()});
        auto call = ChildProcess::spawn(arguments, {{}, false, ChildProcess::Errors::discard});
        if (!call || call->waitForExit(stepTimeout) != 0) return std::nullopt;
        return call->transcript();
    }
    std::optional<std::string> gdbusCall(std::vector<std::string> arguments) { return gdbus("call", std::move(arguments)); }

    // sway with waybar's tray on a private bus, and a watch on the items it takes.
    void startWithWaybar(std::vector<std::string> configLines = {}) {
        auto options = withBus();
        options.configLines = std::move(configLines);
        ASSERT_TRUE(sway.start(options)) << sway.error();
        const fs::path config = sway.folder() / "waybar.json", style = sway.folder() / "waybar.css";
        std::ofstream(config) << R"({"layer": "top", "position": "top", "height": 28, "modules-right": ["tray"],
                                     "tray": {"icon-size": 20, "spacing": 4}})";
        std::ofstream(style) << "window#waybar { background: #30343c; }\n";
        waybar = sway.spawn({"waybar", "-c", config.string(), "-s", style.string()});
        ASSERT_TRUE(waybar);
        ASSERT_TRUE(gdbus("wait", {"--timeout", "15", "org.kde.StatusNotifierWatcher"}))
            << "waybar never became the StatusNotifier watcher";
        // The watcher announces each item it takes; the item names its bus name, and its object path when not
        // the usual one.
        monitor = ChildProcess::spawn({"gdbus", "monitor", "--address", sway.busAddress(), "--dest",
                                       "org.kde.StatusNotifierWatcher"});
        ASSERT_TRUE(monitor);
        ASSERT_TRUE(monitor->waitForLine(LineMatch::containing("is owned by"), stepTimeout))
            << "gdbus monitor did not start";
    }
    // Once Pavlune runs: its item as the watcher took it.
    void waitForItem() {
        auto registered = monitor->waitForLine(LineMatch::containing("StatusNotifierItemRegistered"), stepTimeout);
        ASSERT_TRUE(registered) << "Pavlune's icon never registered with the watcher";
        std::smatch match;
        ASSERT_TRUE(std::regex_search(*registered, match, std::regex("\\('([^'/]+)(/[^']*)?',\\)"))) << *registered;
        service = match[1];
        path = match[2].matched ? std::string(match[2]) : "/StatusNotifierItem";
    }
    // One of the item's properties as gdbus prints it.
    std::string itemProperty(const std::string& name) {
        return gdbusCall({"--dest", service, "--object-path", path, "--method", "org.freedesktop.DBus.Properties.Get",
                          "org.kde.StatusNotifierItem", name})
            .value_or("");
    }

    WaylandSession sway;
    PavluneApp app;
    std::unique_ptr<ChildProcess> waybar;
    std::unique_ptr<ChildProcess> monitor;
    std::string service;
    std::string path;
    std::unique_ptr<ChildProcess> pavlune;
    std::vector<std::unique_ptr<ChildProcess>> clients;
};

TEST_F(SwayTrayTest, TheIconRegistersWithWaybarAndItsMenuOpensSettingsAndQuits) {
    ASSERT_NO_FATAL_FAILURE(startWithWaybar());

    startPavlune();
    ASSERT_NO_FATAL_FAILURE(waitForItem());
    EXPECT_FALSE(pavlune->hasLine(noTray)) << "the tray was said to be missing";
    std::smatch match;

    auto menuPath = gdbusCall({"--dest", service, "--object-path", path, "--method",
                               "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "Menu"});
    ASSERT_TRUE(menuPath);
    ASSERT_TRUE(std::regex_search(*menuPath, match, std::regex("objectpath '([^']+)'"))) << *menuPath;
    const std::string menu = match[1];
    // The entries by their labels, whichever language the settings chose.
    auto layout = gdbusCall({"--dest", service, "--object-path", menu, "--method", "com.canonical.dbusmenu.GetLayout",
                             "0", "int32 -1", "[]"});
    ASSERT_TRUE(layout) << "the menu is not published at " << service << menu;
    std::map<std::string, int> entries;
    const std::regex entry("\\((\\d+), \\{[^}]*'label': <'([^']*)'>");
    for (auto it = std::sregex_iterator(layout->begin(), layout->end(), entry); it != std::sregex_iterator(); ++it) {
        entries[(*it)[2]] = std::stoi((*it)[1]);
    }
    auto id = [&](const std::string& english, const std::string& japanese) -> std::optional<int> {
        for (const auto& label : {english, japanese}) {
            if (entries.count(label)) return entries[label];
        }
        return std::nullopt;
    };
    const auto settings = id("Settings...", "設定...");
    const auto quit = id("Quit", "終了");
    ASSERT_TRUE(settings && quit) << *layout;

    auto click = [&](int entry) {
        return gdbusCall({"--dest", service, "--object-path", menu, "--method", "com.canonical.dbusmenu.Event",
                      std::to_string(entry), "clicked", "<0>", "0"})
            .has_value();
    };
    ASSERT_TRUE(click(*settings));
    auto ipc = SwayIpc::connect(sway.ipcSocket());
    ASSERT_TRUE(ipc);
    platform::posix::PollFdEventLoop loop;
    ASSERT_TRUE(ipc->subscribe({"window"}, loop));
    const auto settingsFocused = [&] {
        auto tree = ipc->request(SwayIpcMessage::getTree);
        if (!tree) return false;
        for (const auto& window : SwayTree::windows(*tree)) {
            if (window.pid == pavlune->pid() && window.focused) return true;
        }
        return false;
    };
    EXPECT_TRUE(settingsFocused() || loop.runUntil(settingsFocused, stepTimeout))
        << "the settings window did not come up as a focused sway window";
    // For a person to look at: the bar with the icon, and the settings window.
    if (const char* keep = std::getenv("PAVLUNE_SCREENSHOT_DIR")) {
        std::this_thread::sleep_for(500ms);  // the window's first frames
        auto grim = sway.spawn({"grim", (fs::path(keep) / "sway-tray-settings.png").string()});
        EXPECT_TRUE(grim && grim->waitForExit(stepTimeout) == 0);
    }

    ASSERT_TRUE(click(*quit));
    EXPECT_TRUE(pavlune->waitForLine(LineMatch::containing("CGEventTap停止"), stepTimeout));
    EXPECT_EQ(pavlune->waitForExit(stepTimeout), 0);
}

// A taken hotkey shows on the tray as it does on X11: the warning icon and a tooltip that names the keys; both go
// once the switcher has its hotkey again (the alert's first button moves it to Alt+Tab).
TEST_F(SwayTrayTest, ATakenHotkeyShowsAsAWarningOnTheIconUntilItIsFree) {
    ASSERT_NO_FATAL_FAILURE(startWithWaybar({"bindsym Mod4+Tab focus prev"}));
    auto keyboard = WaylandKeyboard::connect((sway.runtime() / sway.waylandDisplay()).string());
    ASSERT_TRUE(keyboard);
    startPavlune();
    ASSERT_NO_FATAL_FAILURE(waitForItem());
    ASSERT_TRUE(pavlune->waitUntilLine(logLine("[Pavlune] Super+Tab is taken by another program; the switcher waits for it"),
                                       stepTimeout));
    // The tooltip is (icon name, pictures, title, text); the title names the keys in the settings' language.
    const auto tooltipNamesTheKeys = [&] {
        const auto tooltip = itemProperty("ToolTip");
        return tooltip.find("Super+Tab is taken by another program") != std::string::npos ||
               tooltip.find("Super+Tab は他のプログラムが使っています") != std::string::npos;
    };
    // The item announces each change of its icon and tooltip.
    auto changes = ChildProcess::spawn({"gdbus", "monitor", "--address", sway.busAddress(), "--dest", service});
    ASSERT_TRUE(changes);
    ASSERT_TRUE(changes->waitForLine(LineMatch::containing("is owned by"), stepTimeout));
    // The warning may be set just after the item registered: then its announcement came before the watch.
    for (int look = 0; look < 20 && !tooltipNamesTheKeys(); ++look) {
        changes->waitForLine(LineMatch::containing("NewToolTip"), 250ms);
    }
    ASSERT_TRUE(tooltipNamesTheKeys()) << itemProperty("ToolTip");
    const std::string warningIcon = itemProperty("IconName") + itemProperty("IconPixmap");
    auto ipc = SwayIpc::connect(sway.ipcSocket());
    ASSERT_TRUE(ipc);
    const auto alertFocused = [&] {
        auto tree = ipc->request(SwayIpcMessage::getTree);
        if (!tree) return false;
        for (const auto& window : SwayTree::windows(*tree)) {
            if (window.focused && window.pid == pavlune->pid()) return true;
        }
        return false;
    };
    platform::posix::PollFdEventLoop loop;
    ASSERT_TRUE(ipc->subscribe({"window"}, loop));
    ASSERT_TRUE(alertFocused() || loop.runUntil(alertFocused, stepTimeout)) << "no alert came up";
    keyboard->tap("RTRN");
    ASSERT_TRUE(pavlune->waitUntilLine(logLine("[Pavlune] The switcher hotkey is free again; the switcher is on"),
                                       stepTimeout));
    // The icon is set first, then the tooltip.
    EXPECT_TRUE(changes->waitForLine(LineMatch::containing("NewIcon"), stepTimeout));
    EXPECT_TRUE(changes->waitForLine(LineMatch::containing("NewToolTip"), stepTimeout));
    EXPECT_FALSE(tooltipNamesTheKeys()) << itemProperty("ToolTip");
    EXPECT_NE(itemProperty("IconName") + itemProperty("IconPixmap"), warningIcon) << "the warning icon stayed";
}

// A keyboard kept from the switcher shows on the tray too: a launcher's exclusive overlay surface keeps a
// gesture's surface from the keyboard, and the icon turns to the warning with the Secure Input tooltip until a
// gesture gets through again.
TEST_F(SwayTrayTest, AKeyboardKeptFromTheSwitcherShowsAsAWarningOnTheIcon) {
    ASSERT_NO_FATAL_FAILURE(startWithWaybar());
    auto keyboard = WaylandKeyboard::connect((sway.runtime() / sway.waylandDisplay()).string());
    ASSERT_TRUE(keyboard);
    for (const char* name : {"Alpha", "Bravo"}) {
        clients.push_back(sway.spawn({"foot", "--app-id", name, "sh"}, {{{"LANG", "C.UTF-8"}}}));
        ASSERT_TRUE(clients.back());
    }
    startPavlune();
    ASSERT_NO_FATAL_FAILURE(waitForItem());
    const auto stuckTooltip = [&] {
        const auto tooltip = itemProperty("ToolTip");
        return tooltip.find("Cmd+Tab が一時的に無効です") != std::string::npos ||
               tooltip.find("Cmd+Tab is temporarily disabled") != std::string::npos;
    };
    const std::string usualIcon = itemProperty("IconName") + itemProperty("IconPixmap");
    ASSERT_FALSE(stuckTooltip());
    const LineMatch keptOut = LineMatch::containing("[Pavlune][TAP] the switcher's surface never got the keyboard");
    auto launcher = sway.spawn({"fuzzel", "--layer=overlay", "--no-exit-on-keyboard-focus-loss"},
                               {{{"LANG", "C.UTF-8"}}});
    ASSERT_TRUE(launcher);
    // Until fuzzel's surface is up, a gesture still gets the keyboard.
    bool blocked = false;
    for (int attempt = 0; attempt < 10 && !blocked; ++attempt) {
        keyboard->press("LWIN");
        keyboard->tap("TAB");
        blocked = pavlune->waitUntilLines(keptOut, 1, 3s);
        keyboard->release("LWIN");
    }
    ASSERT_TRUE(blocked) << "no gesture was kept from the keyboard";
    ASSERT_TRUE(pavlune->waitUntilLine(LineMatch::containing("Cmd+Tabがセキュア入力で届きませんでした"), stepTimeout));
    for (int look = 0; look < 40 && !stuckTooltip(); ++look) std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(stuckTooltip()) << itemProperty("ToolTip");
    EXPECT_NE(itemProperty("IconName") + itemProperty("IconPixmap"), usualIcon) << "the icon did not turn";

    launcher->stop();
    keyboard->press("LWIN");
    keyboard->tap("TAB");
    keyboard->release("LWIN");
    ASSERT_TRUE(pavlune->waitUntilLine(logLine("[Pavlune] セキュア入力スタック解消"), stepTimeout));
    for (int look = 0; look < 40 && stuckTooltip(); ++look) std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(stuckTooltip()) << itemProperty("ToolTip");
    EXPECT_EQ(itemProperty("IconName") + itemProperty("IconPixmap"), usualIcon) << "the warning icon stayed";
}

// Without a StatusNotifier host the log says so once; a host that comes later, and its going, are logged. (Qt
// looks for the host once, at the first icon: the icon comes to it at the next start.)
TEST_F(SwayTrayTest, WithoutATrayHostTheLogSaysSoAndAHostComingAndGoingIsLogged) {
    ASSERT_TRUE(sway.start(withBus())) << sway.error();
    startPavlune();
    EXPECT_TRUE(pavlune->waitUntilLine(noTray, stepTimeout));
    EXPECT_EQ(pavlune->countLines(noTray), 1u);

    const fs::path config = sway.folder() / "waybar.json";
    std::ofstream(config) << R"({"layer": "top", "position": "top", "height": 28, "modules-right": ["tray"]})";
    waybar = sway.spawn({"waybar", "-c", config.string()});
    ASSERT_TRUE(waybar);
    EXPECT_TRUE(pavlune->waitUntilLine(
        logLine("[Pavlune] A tray is there now; Pavlune's icon shows in it from its next start"), stepTimeout));
    waybar.reset();
    EXPECT_TRUE(pavlune->waitUntilLine(LineMatch::containing("[Pavlune] The tray went away"), stepTimeout));
    EXPECT_TRUE(pavlune->running());
}

}  // namespace
}  // namespace pavlune::test
