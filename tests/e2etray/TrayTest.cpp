// Pavlune itself on a private display with an XEmbed tray host: the icon docks, its menu opens and quitting is clean.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/x11/ChildProcess.h"
#include "support/x11/PavluneApp.h"
#include "support/x11/XProbe.h"
#include "support/x11/XSession.h"

namespace pavlune::test {
namespace {

using namespace std::chrono_literals;

// Runs a short command (xdotool) on the session to its end.
bool run(const XSession& session, const std::vector<std::string>& argv) {
    auto program = session.spawn(argv);
    return program && program->waitForExit(10s) == 0;
}

struct QuitWay {
    const char* name;
    std::vector<std::string> keys;  // xdotool key names pressed with the menu open
};

void PrintTo(const QuitWay& way, std::ostream* out) { *out << way.name; }

class TrayTest : public ::testing::TestWithParam<QuitWay> {
protected:
    void SetUp() override {
        ASSERT_TRUE(app_.isReady());
        ASSERT_TRUE(session_.start()) << session_.error();
        probe_ = std::make_unique<XProbe>(session_.display());
        ASSERT_TRUE(probe_->isOpen());
        probe_->watchSelection("_NET_SYSTEM_TRAY_S0");
        trayer_ = session_.spawn({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                                  "--height", "24"});
        ASSERT_TRUE(trayer_) << "trayer cannot be started";
    }
    void TearDown() override {
        pavlune_.reset();
        trayer_.reset();
        probe_.reset();
        session_.stop();
    }

    void startPavlune() {
        pavlune_ = app_.start(session_.display(), {PAVLUNE_BINARY});
        ASSERT_TRUE(pavlune_);
        ASSERT_TRUE(pavlune_->waitForLine(LineMatch::containing("[Pavlune] 起動完了"), 30s)) << pavlune_->transcript();
    }

    PavluneApp app_;
    XSession session_;
    std::unique_ptr<XProbe> probe_;
    std::unique_ptr<ChildProcess> trayer_;
    std::unique_ptr<ChildProcess> pavlune_;
};

TEST_P(TrayTest, IconDocksMenuOpensAndQuitStopsTheKeySourceFirst) {
    XProbe& display = *probe_;
    ASSERT_TRUE(display.waitUntil([&] { return display.selectionOwner("_NET_SYSTEM_TRAY_S0").has_value(); }, 10s))
        << "trayer never took the tray selection";
    startPavlune();

    std::optional<xcb_window_t> icon;
    ASSERT_TRUE(display.waitUntil([&] { return (icon = display.embeddedWindow("pavlune", "trayer")).has_value(); }, 10s))
        << "no window of Pavlune was embedded in the tray\n" << pavlune_->transcript();
    // With the tray there, launching again changes nothing: the menu is where to find the switcher.
    auto second = app_.start(session_.display(), {PAVLUNE_BINARY});
    ASSERT_TRUE(second);
    EXPECT_EQ(second->waitForExit(30s), 1);
    EXPECT_TRUE(pavlune_->waitForLine(
        LineMatch::containing("[Pavlune] Launched again; its menu in the tray is where to find it"), 10s));
    EXPECT_TRUE(display.clientsOf(pavlune_->pid()).empty()) << "a window opened";

    auto iconRect = display.rootGeometry(*icon);
    ASSERT_TRUE(iconRect);
    EXPECT_GE(iconRect->width, 16);
    EXPECT_GE(iconRect->height, 16);

    // The tray icon opens its menu on the secondary button.
    ASSERT_TRUE(run(session_, {"xdotool", "mousemove", std::to_string(iconRect->x + iconRect->width / 2),
                               std::to_string(iconRect->y + iconRect->height / 2), "sleep", "0.2", "click", "3"}));
    std::vector<Rect> menus;
    ASSERT_TRUE(display.waitUntil([&] { return !(menus = display.popups("pavlune")).empty(); }, 10s))
        << "the tray menu did not open";
    ASSERT_EQ(menus.size(), 1u);
    // Four entries and a separator: taller than three rows, far shorter than a screen. The titles and their
    // order are checked against the menu model in the tray adapter's own tests.
    EXPECT_GT(menus[0].height, 4 * 16);
    EXPECT_LT(menus[0].height, 5 * 40);
    EXPECT_GT(menus[0].width, 100);
    EXPECT_FALSE(pavlune_->hasLine(LineMatch::containing("CGEventTap停止"))) << "stopped before anything was chosen";

    std::vector<std::string> keys{"xdotool", "key", "--delay", "150"};
    keys.insert(keys.end(), GetParam().keys.begin(), GetParam().keys.end());
    ASSERT_TRUE(run(session_, keys));
    EXPECT_TRUE(pavlune_->waitForLine(LineMatch::containing("CGEventTap停止"), 15s)) << pavlune_->transcript();
    EXPECT_EQ(pavlune_->waitForExit(15s), 0) << pavlune_->transcript();
}

INSTANTIATE_TEST_SUITE_P(QuitFromTheMenu, TrayTest,
                         ::testing::Values(QuitWay{"ArrowToLastItem", {"Up", "Return"}},
                                           QuitWay{"KeyEquivalent", {"ctrl+q"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// On a desktop with no tray, an installed Pavlune says once, through the real notification daemon (dunst on a
// private bus), that it runs and how to reach its settings; a tray host started later shows its icon without a
// restart, and its coming and going are logged; the next run says nothing again.
TEST(TraylessTest, TheFirstRunNotifiesOnceAndATrayStartedLaterShowsTheIcon) {
    namespace fs = std::filesystem;
    PavluneApp app;
    XSession session;
    ASSERT_TRUE(app.isReady());
    ASSERT_TRUE(session.start()) << session.error();
    XProbe display(session.display());
    ASSERT_TRUE(display.isOpen());
    auto bus = session.spawn({"dbus-daemon", "--session", "--nofork", "--print-address"});
    ASSERT_TRUE(bus);
    const std::string address = bus->readLine(10s).value_or("");
    ASSERT_FALSE(address.empty()) << "no private bus";
    const ChildProcess::Environment onBus{{"DBUS_SESSION_BUS_ADDRESS", address},
                                          {"PAVLUNE_TEST_UPDATE_API_URL", "http://127.0.0.1:9"}};
    auto monitor = session.spawn({"dbus-monitor", "--address", address,
                                  "type='method_call',interface='org.freedesktop.Notifications',member='Notify'",
                                  "type='signal',member='NameOwnerChanged',arg0='org.freedesktop.Notifications'"});
    ASSERT_TRUE(monitor);
    auto dunst = session.spawn({"dunst"}, {onBus});
    ASSERT_TRUE(dunst);
    ASSERT_TRUE(monitor->waitUntilLine(LineMatch::containing("org.freedesktop.Notifications"), 10s))
        << "dunst did not take its name";
    // Installed as a bundle: a build folder's run posts no notifications.
    const fs::path bin = session.folder() / "Pavlune.app" / "bin";
    fs::create_directories(bin);
    fs::copy_file(PAVLUNE_LOOPBACK_BINARY, bin / "pavlune", fs::copy_options::overwrite_existing);
    const LineMatch notice = LineMatch::containing("Pavlune は動作中です");
    const LineMatch told = LineMatch::endingWith("[Pavlune] No tray on this desktop: a notification said once how "
                                                 "to reach the settings");

    auto pavlune = app.start(session.display(), {(bin / "pavlune").string()}, onBus);
    ASSERT_TRUE(pavlune);
    ASSERT_TRUE(pavlune->waitUntilLine(LineMatch::containing("[Pavlune] 起動完了"), 30s)) << pavlune->transcript();
    ASSERT_TRUE(monitor->waitUntilLine(notice, 10s)) << monitor->transcript() << pavlune->transcript();
    EXPECT_TRUE(monitor->hasLine(LineMatch::containing("Super を押したまま Tab")));
    EXPECT_TRUE(pavlune->waitUntilLine(told, 10s));

    // A tray host comes: the icon docks in it, the switcher never restarted.
    display.watchSelection("_NET_SYSTEM_TRAY_S0");
    auto trayer = session.spawn({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                                 "--height", "24"});
    ASSERT_TRUE(trayer);
    EXPECT_TRUE(display.waitUntil([&] { return display.embeddedWindow("pavlune", "trayer").has_value(); }, 20s))
        << "the icon did not come to the tray that started later\n" << pavlune->transcript();
    EXPECT_TRUE(pavlune->waitUntilLine(LineMatch::endingWith("[Pavlune] A tray is there now: Pavlune's icon and its "
                                                             "menu show in it"), 10s));
    trayer.reset();
    EXPECT_TRUE(pavlune->waitUntilLine(LineMatch::containing("[Pavlune] The tray went away"), 10s));
    EXPECT_TRUE(pavlune->running());

    // The next run, trayless again, has told the user already.
    pavlune->signal(SIGTERM);
    ASSERT_TRUE(pavlune->waitForEnd(10s));
    ASSERT_TRUE(display.waitUntil([&] { return !display.selectionOwner("_NET_SYSTEM_TRAY_S0").has_value(); }, 10s));
    auto again = app.start(session.display(), {(bin / "pavlune").string()}, onBus);
    ASSERT_TRUE(again);
    ASSERT_TRUE(again->waitUntilLine(LineMatch::containing("[Pavlune] 起動完了"), 30s)) << again->transcript();
    EXPECT_TRUE(again->waitUntilLine(LineMatch::containing("[Pavlune] No system tray is running"), 10s));
    EXPECT_FALSE(again->hasLine(told));
    EXPECT_EQ(monitor->countLines(notice), 1u);
}

}  // namespace
}  // namespace pavlune::test
