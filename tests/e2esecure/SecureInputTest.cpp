// A keyboard held by another program, end to end: real prompts, a locker, dunst, a GTK password field, the tray.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/x11/AppDesktop.h"
#include "support/x11/ChildProcess.h"
#include "support/x11/PavluneApp.h"
#include "support/x11/XProbe.h"
#include "support/x11/XSession.h"
#include "support/x11/XTestKeyboard.h"

namespace pavlune::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The confirmation runs 10 s after the attempt; a poll every 5 s.
constexpr auto confirmationWait = 20s;
constexpr auto pollWait = 12s;
const std::string startedLine = "[Pavlune] 起動完了";
const std::string resolvedLine = "[Pavlune] セキュア入力スタック解消";

LineMatch blockedLine(const std::string& cause) {
    return LineMatch::endingWith("[Pavlune] Cmd+Tabがセキュア入力で届きませんでした（原因: " + cause + "）");
}
LineMatch anyBlockedLine() { return LineMatch::containing("[Pavlune] Cmd+Tabがセキュア入力で届きませんでした"); }

// A connection of the test's own that sees focus events of grabs: on the root, and on every top-level window
// created from now on (as the clients under test are).
class GrabEvents {
public:
    struct Seen {
        xcb_window_t window;
        std::uint8_t mode;
    };

    explicit GrabEvents(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        const std::uint32_t mask = XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }
    ~GrabEvents() { xcb_disconnect(c_); }

    // Also the window's descendants present now (an xterm's inner windows).
    void watchTree(xcb_window_t window) {
        select(window);
        auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr);
        if (!tree) return;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        std::vector<xcb_window_t> list(children, children + xcb_query_tree_children_length(tree));
        std::free(tree);
        for (xcb_window_t child : list) watchTree(child);
    }

    // Reads events until one of the focus events read so far satisfies `found` or the time is up.
    bool waitFor(const std::function<bool(const std::vector<Seen>&)>& found, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            while (auto* event = xcb_poll_for_event(c_)) take(event);
            if (found(seen_)) return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left <= 0ms || xcb_connection_has_error(c_)) return false;
            pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
            ::poll(&fd, 1, static_cast<int>(left.count()));
        }
    }
    // A grab began on some watched window.
    bool waitForGrab(std::chrono::milliseconds timeout) {
        return waitFor([](const std::vector<Seen>& seen) {
            return std::any_of(seen.begin(), seen.end(), [](const Seen& s) { return s.mode == XCB_NOTIFY_MODE_GRAB; });
        }, timeout);
    }
    std::size_t countOn(const std::set<xcb_window_t>& windows, std::uint8_t mode) {
        while (auto* event = xcb_poll_for_event(c_)) take(event);
        return std::count_if(seen_.begin(), seen_.end(),
                             [&](const Seen& s) { return s.mode == mode && windows.count(s.window); });
    }
    // Forgets what was seen so far (after a round trip: everything caused before is in).
    void clear() {
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        while (auto* event = xcb_poll_for_event(c_)) take(event);
        seen_.clear();
    }

private:
    void select(xcb_window_t window) {
        const std::uint32_t mask = XCB_EVENT_MASK_FOCUS_CHANGE;
        xcb_change_window_attributes(c_, window, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c_);
    }
    void take(xcb_generic_event_t* event) {
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
            select(reinterpret_cast<xcb_create_notify_event_t*>(event)->window);
        } else if (type == XCB_FOCUS_IN || type == XCB_FOCUS_OUT) {
            const auto* focus = reinterpret_cast<xcb_focus_in_event_t*>(event);
            seen_.push_back({focus->event, focus->mode});
        }
        std::free(event);
    }

    xcb_connection_t* c_;
    xcb_window_t root_;
    std::vector<Seen> seen_;
};

// Runs a short command on the session to its end.
bool run(const XSession& session, const std::vector<std::string>& argv) {
    auto program = session.spawn(argv);
    return program && program->waitForExit(10s) == 0;
}

class SecureInputTest : public ::testing::Test, protected AppDesktop {
protected:
    void SetUp() override {
        const auto error = startDesktop();
        ASSERT_FALSE(error) << *error;
        grabs = std::make_unique<GrabEvents>(session.display());
    }
    void TearDown() override {
        grabs.reset();
        endDesktop(HasFailure());
    }

    void startPavlune(const std::string& binary = PAVLUNE_BINARY, const ChildProcess::Environment& changes = {}) {
        pavlune = app.start(session.display(), {binary}, changes);
        ASSERT_TRUE(pavlune);
        ASSERT_TRUE(pavlune->waitUntilLine(LineMatch::endingWith(startedLine), 30s)) << pavlune->transcript();
    }

    // A private session bus; its address, or empty.
    std::string startBus() {
        bus = session.spawn({"dbus-daemon", "--session", "--nofork", "--print-address"});
        if (!bus) return {};
        auto address = bus->readLine(10s);
        return address.value_or("");
    }

    void superTab() {
        keyboard->press("LWIN");
        keyboard->tap("TAB");
        keyboard->release("LWIN");
    }

    // A copy of the test grabber at a path that names a known password manager.
    std::string passwordManagerHolder() {
        const fs::path folder = session.folder() / "opt" / "keepassxc";
        fs::create_directories(folder);
        const fs::path copy = folder / "keepassxc-holder";
        fs::copy_file(PAVLUNE_E2E_KEYGRABBER, copy, fs::copy_options::overwrite_existing);
        return copy.string();
    }

    std::unique_ptr<ChildProcess> startGrabber(const std::string& program, const std::vector<std::string>& arguments,
                                               const ChildProcess::Environment& environment = {}) {
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        auto grabber = session.spawn(argv, {environment, true});
        EXPECT_TRUE(grabber && grabber->waitForLine("grabbed", 10s));
        return grabber;
    }

    std::vector<xcb_window_t> windowsOf(pid_t pid) { return probe->clientsOf(pid); }

    std::unique_ptr<GrabEvents> grabs;
    std::unique_ptr<ChildProcess> bus;
};

// The tray icon's pixels, to tell the two icons apart.
std::vector<std::uint8_t> pixelsOf(XProbe& probe, xcb_window_t window) {
    auto rect = probe.rootGeometry(window);
    if (!rect) return {};
    auto* image = xcb_get_image_reply(
        probe.connection(),
        xcb_get_image(probe.connection(), XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, static_cast<std::uint16_t>(rect->width),
                      static_cast<std::uint16_t>(rect->height), ~0u),
        nullptr);
    if (!image) return {};
    const std::uint8_t* data = xcb_get_image_data(image);
    std::vector<std::uint8_t> pixels(data, data + xcb_get_image_data_length(image));
    std::free(image);
    return pixels;
}

// The tray host, then Pavlune; its icon docked in the tray.
class SecureInputTrayTest : public SecureInputTest {
protected:
    void startWithTray() {
        trayer = session.spawn({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24"});
        ASSERT_TRUE(trayer);
        probe->watchSelection("_NET_SYSTEM_TRAY_S0");
        ASSERT_TRUE(probe->waitUntil([&] { return probe->selectionOwner("_NET_SYSTEM_TRAY_S0").has_value(); }, 10s));
        startPavlune();
        std::optional<xcb_window_t> docked;
        ASSERT_TRUE(probe->waitUntil([&] { return (docked = probe->embeddedWindow("pavlune", "trayer")).has_value(); }, 10s));
        icon = *docked;
        auto rect = probe->rootGeometry(icon);
        ASSERT_TRUE(rect);
        x = std::to_string(rect->x + rect->width / 2);
        y = std::to_string(rect->y + rect->height / 2);
    }
    // Opens the tray menu on the icon; its height, or 0 when none opened.
    int openMenu() {
        std::vector<Rect> menus;
        if (!run(session, {"xdotool", "mousemove", x, y, "click", "3"})) return 0;
        if (!probe->waitUntil([&] {
                menus = probe->popups("pavlune");
                return !menus.empty() && menus.back().height > 40;
            }, 10s))
            return 0;
        return menus.back().height;
    }

    std::unique_ptr<ChildProcess> trayer;
    xcb_window_t icon = XCB_NONE;
    std::string x, y;
};

TEST_F(SecureInputTrayTest, PinentryPromptIsNamedInTheLogAndTheTrayUntilItEnds) {
    startWithTray();
    const auto normalIcon = pixelsOf(*probe, icon);
    grabs->clear();  // the start-up probe's own grab and release
    auto pinentry = session.spawn({"pinentry-gtk-2"}, {{}, true});
    ASSERT_TRUE(pinentry && pinentry->waitForLine(LineMatch::startingWith("OK"), 10s));
    pinentry->writeLine("SETDESC Pavlune test");
    pinentry->writeLine("GETPIN");
    ASSERT_TRUE(grabs->waitForGrab(15s)) << "pinentry took no grab";

    superTab();
    ASSERT_TRUE(pavlune->waitUntilLine(blockedLine("Pinentry-gtk-2"), confirmationWait));
    EXPECT_TRUE(probe->mappedPopupsOf(pavlune->pid()).empty()) << "the switcher opened under the prompt";
    ASSERT_TRUE(probe->waitUntil([&] { return pixelsOf(*probe, icon) != normalIcon; }, 10s))
        << "the tray icon did not change";
    // pinentry holds the pointer too: no menu opens and no tooltip shows until it ends.

    // The prompt cancelled: its grab ends, the next poll clears the warning.
    keyboard->tap("ESC");
    ASSERT_TRUE(pinentry->waitForLine(LineMatch::startingWith("ERR"), 10s));
    ASSERT_TRUE(pavlune->waitUntilLine(LineMatch::endingWith(resolvedLine), pollWait));
    EXPECT_TRUE(probe->waitUntil([&] { return pixelsOf(*probe, icon) == normalIcon; }, 10s))
        << "the tray icon stayed in the warning state";
    EXPECT_EQ(pavlune->countLines(anyBlockedLine()), 1u);
}

// A keyboard-only holder leaves the pointer free: the menu opens, with the warning as its first item.
TEST_F(SecureInputTrayTest, WarningShowsAsTheMenusFirstItem) {
    startWithTray();
    const int normalMenu = openMenu();
    ASSERT_GT(normalMenu, 0) << "the tray menu did not open";
    keyboard->tap("ESC");
    ASSERT_TRUE(probe->waitUntil([&] { return probe->popups("pavlune").empty(); }, 10s));
    ASSERT_TRUE(run(session, {"xdotool", "mousemove", "0", "400"}));

    auto prompt = startGrabber(PAVLUNE_E2E_KEYGRABBER, {"window"});
    ASSERT_TRUE(prompt);
    superTab();
    ASSERT_TRUE(pavlune->waitUntilLine(blockedLine("Keygrabber"), confirmationWait));
    // One more item and a separator in front.
    EXPECT_GT(openMenu(), normalMenu) << "no warning item in the menu";
}

TEST_F(SecureInputTest, GrabHeldBeforeTheStartIsFoundWithoutAnyFocusEvent) {
    auto prompt = startGrabber(PAVLUNE_E2E_KEYGRABBER, {"keyboard"});
    ASSERT_TRUE(prompt);
    startPavlune();
    superTab();
    // Held on the root, by a program that is no password manager: nobody to name.
    EXPECT_TRUE(pavlune->waitUntilLine(blockedLine("特定不可"), confirmationWait));
}

struct HolderCase {
    const char* name;
    std::vector<std::string> options;
    bool exits;
};

void PrintTo(const HolderCase& c, std::ostream* out) { *out << c.name; }

class SecureInputHolderTest : public SecureInputTest, public ::testing::WithParamInterface<HolderCase> {};

// From a bundle, on a private bus with a real dunst: the notification names the holder and offers the action;
// the action as dunst invokes it closes the holder's window, then sends SIGTERM, never more.
TEST_P(SecureInputHolderTest, NotificationActionQuitsAPasswordManagerPolitelyThenWithSigterm) {
    const std::string address = startBus();
    ASSERT_FALSE(address.empty()) << "no private bus";
    const ChildProcess::Environment onBus{{"DBUS_SESSION_BUS_ADDRESS", address}};
    auto monitor = session.spawn({"dbus-monitor", "--address", address,
                                  "type='method_call',interface='org.freedesktop.Notifications',member='Notify'",
                                  "type='signal',member='NameOwnerChanged',arg0='org.freedesktop.Notifications'"});
    ASSERT_TRUE(monitor);
    const fs::path dunstrc = session.folder() / "dunstrc";
    std::ofstream(dunstrc) << "[global]\ndmenu = /usr/bin/head -n 1\n";
    auto dunst = session.spawn({"dunst", "-config", dunstrc.string()}, {onBus});
    ASSERT_TRUE(dunst);
    ASSERT_TRUE(monitor->waitUntilLine(LineMatch::containing("org.freedesktop.Notifications"), 10s))
        << "dunst did not take its name";

    // Installed as a bundle (notifications need one); its update check goes to a closed local port.
    const fs::path bundle = session.folder() / "Pavlune.app" / "bin";
    fs::create_directories(bundle);
    fs::copy_file(PAVLUNE_LOOPBACK_BINARY, bundle / "pavlune", fs::copy_options::overwrite_existing);
    startPavlune((bundle / "pavlune").string(), {{"DBUS_SESSION_BUS_ADDRESS", address},
                                                 {"PAVLUNE_TEST_UPDATE_API_URL", "http://127.0.0.1:9"}});

    std::vector<std::string> arguments{"window"};
    arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
    auto holder = startGrabber(passwordManagerHolder(), arguments);
    ASSERT_TRUE(holder);
    superTab();
    ASSERT_TRUE(pavlune->waitUntilLine(blockedLine("Keygrabber"), confirmationWait));
    ASSERT_TRUE(monitor->waitUntilLine(LineMatch::containing("\"secure-input-resolve\""), 10s))
        << monitor->transcript();
    EXPECT_TRUE(monitor->hasLine(LineMatch::containing("Keygrabber が Cmd+Tab を止めています")));
    // One notification of the episode; the only other is the first run's word that this desktop has no tray.
    EXPECT_EQ(monitor->countLines(LineMatch::containing("member=Notify")) -
                  monitor->countLines(LineMatch::containing("Pavlune は動作中です")),
              1u);

    const auto windowsBefore = windowsOf(pavlune->pid()).size();
    // dunst's own command for its first notification's action: dunst emits ActionInvoked as for a click.
    ASSERT_TRUE(run(session, {"env", "DBUS_SESSION_BUS_ADDRESS=" + address, "dunstctl", "action", "0"}));
    ASSERT_TRUE(pavlune->waitUntilLine(
        LineMatch::endingWith("[Pavlune] セキュア入力の保持元を終了します: Keygrabber (pid=" +
                              std::to_string(holder->pid()) + ")"), 10s));
    EXPECT_TRUE(holder->waitUntilLine(LineMatch::exactly("close requested"), 10s));
    EXPECT_TRUE(holder->waitUntilLine(LineMatch::exactly("terminate received"), 10s));
    // The outcome's alert: after the exit and the release, or after both waits with the holder still there.
    EXPECT_TRUE(probe->waitUntil([&] { return windowsOf(pavlune->pid()).size() > windowsBefore; }, 20s))
        << "no alert";
    if (GetParam().exits) {
        EXPECT_TRUE(holder->waitForEnd(1s));
        EXPECT_TRUE(pavlune->waitUntilLine(LineMatch::endingWith(resolvedLine), pollWait));
    } else {
        EXPECT_TRUE(holder->running()) << "something stronger than SIGTERM ended it";
        EXPECT_FALSE(pavlune->hasLine(LineMatch::endingWith(resolvedLine)));
    }
}

INSTANTIATE_TEST_SUITE_P(Holders, SecureInputHolderTest,
                         ::testing::Values(HolderCase{"ExitsOnSigterm", {"--ignore-close"}, true},
                                           HolderCase{"IgnoresBoth", {"--ignore-close", "--ignore-term"}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A GTK password prompt that grabs the keyboard on its own focused window (no focus event announces that: the
// probe of the blocked attempt finds it) while a password manager runs: the focused password field names it.
TEST_F(SecureInputTest, FocusedPasswordFieldIsNamedBeforeARunningPasswordManager) {
    const std::string address = startBus();
    ASSERT_FALSE(address.empty()) << "no private bus";
    const ChildProcess::Environment onBus{{"DBUS_SESSION_BUS_ADDRESS", address}};
    auto launcher = session.spawn({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}, {onBus});
    ASSERT_TRUE(launcher);
    // Running, holding one unrelated key combination: found by the scan of the processes, were it asked.
    auto manager = startGrabber(passwordManagerHolder(), {"key", std::to_string(keyboard->keycode("FK12")), "0"});
    ASSERT_TRUE(manager);
    startPavlune(PAVLUNE_BINARY, onBus);
    auto prompt = session.spawn({"/usr/bin/python3", PAVLUNE_DBUS_TEST_CLIENTS "/password_window.py", "password-grab"},
                                {onBus, true});
    ASSERT_TRUE(prompt && prompt->waitForLine("ready", 20s)) << "the GTK window never had its password entry focused";
    ASSERT_TRUE(prompt->waitForLine("grabbed", 10s));
    superTab();
    ASSERT_TRUE(pavlune->waitUntilLine(anyBlockedLine(), confirmationWait));
    EXPECT_FALSE(pavlune->hasLine(blockedLine("keepassxc-holder")));
    EXPECT_TRUE(pavlune->hasLine(blockedLine("Password_window.py"))) << "not the window with the password field";
}

TEST_F(SecureInputTest, ScreenLockerIsNoStuckGrab) {
    startPavlune();
    auto locker = session.spawn({"i3lock", "--nofork"});
    ASSERT_TRUE(locker);
    ASSERT_TRUE(grabs->waitForGrab(10s)) << "i3lock took no grab";
    superTab();
    // The confirmation would come 10 s later: nothing, then or at the next poll.
    EXPECT_FALSE(pavlune->waitUntilLine(anyBlockedLine(), confirmationWait));
    EXPECT_FALSE(pavlune->hasLine(LineMatch::containing("セキュア入力スタック検知")));
}

TEST_F(SecureInputTest, IdleTrackingTakesNoKeyAndSendsNoGrabToTheFocusedWindow) {
    startPavlune();
    const fs::path typed = session.folder() / "typed.txt";
    const std::string text = "thequickbrownfoxjumpsoverz";
    auto xterm = session.spawn({"xterm", "-e", "sh", "-c",
                                "head -c " + std::to_string(text.size() + 1) + " > '" + typed.string() + "'"});
    ASSERT_TRUE(xterm);
    std::optional<xcb_window_t> terminal;
    ASSERT_TRUE(probe->waitUntil(
        [&] {
            for (std::uint32_t window : probe->clientList()) {
                if (probe->wmClass(window).second == "XTerm" && probe->activeWindow() == window) terminal = window;
            }
            return terminal.has_value();
        },
        20s))
        << "xterm did not get the focus";
    std::set<xcb_window_t> windows;
    for (xcb_window_t w : probe->descendants(*terminal)) windows.insert(w);
    windows.insert(*terminal);
    for (xcb_window_t w : windows) grabs->watchTree(w);
    grabs->clear();

    // Six polls and more, with nothing held: no grab reaches the terminal.
    EXPECT_FALSE(grabs->waitFor([&](const auto&) { return grabs->countOn(windows, XCB_NOTIFY_MODE_GRAB) > 0; }, 31s));
    for (char c : text) {
        static const char* rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
        static const char* prefixes[] = {"AD", "AC", "AB"};
        for (int row = 0; row < 3; ++row) {
            if (const char* at = std::strchr(rows[row], c)) {
                char name[5];
                std::snprintf(name, sizeof name, "%s%02d", prefixes[row], static_cast<int>(at - rows[row]) + 1);
                keyboard->tap(name);
            }
        }
    }
    keyboard->tap("RTRN");
    ASSERT_EQ(xterm->waitForExit(10s), 0);
    std::ifstream in(typed);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(), text + "\n");
    EXPECT_EQ(grabs->countOn(windows, XCB_NOTIFY_MODE_GRAB), 0u);
    EXPECT_EQ(grabs->countOn(windows, XCB_NOTIFY_MODE_UNGRAB), 0u);
}

TEST_F(SecureInputTest, LoneTapsOfTheModifierSendNoGrabToTheFocusedWindow) {
    // Where Super alone opens a menu (Xfce's whisker menu, GNOME's overlay key), a grab of ours at each tap would
    // come between the tap and the menu's own grab.
    startPavlune();
    auto xterm = session.spawn({"xterm"});
    ASSERT_TRUE(xterm);
    std::optional<xcb_window_t> terminal;
    ASSERT_TRUE(probe->waitUntil(
        [&] {
            for (std::uint32_t window : probe->clientList()) {
                if (probe->wmClass(window).second == "XTerm" && probe->activeWindow() == window) terminal = window;
            }
            return terminal.has_value();
        },
        20s))
        << "xterm did not get the focus";
    std::set<xcb_window_t> windows;
    for (xcb_window_t w : probe->descendants(*terminal)) windows.insert(w);
    windows.insert(*terminal);
    for (xcb_window_t w : windows) grabs->watchTree(w);
    grabs->clear();

    const auto flagsChanged = LineMatch::endingWith("[Pavlune][TAP] callback type=12");
    for (int tap = 0; tap < 5; ++tap) {
        const std::size_t seen = pavlune->countLines(flagsChanged);
        keyboard->tap("LWIN");
        ASSERT_TRUE(pavlune->waitUntilLines(flagsChanged, seen + 2, 10s)) << "tap " << tap << " was not seen";
    }
    EXPECT_FALSE(grabs->waitFor([&](const auto&) { return grabs->countOn(windows, XCB_NOTIFY_MODE_GRAB) > 0; }, 3s));
    EXPECT_EQ(grabs->countOn(windows, XCB_NOTIFY_MODE_GRAB), 0u);
    EXPECT_EQ(grabs->countOn(windows, XCB_NOTIFY_MODE_UNGRAB), 0u);
}

}  // namespace
}  // namespace pavlune::test
