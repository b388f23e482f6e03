// Pavlune itself on a private display with an XEmbed tray host: the icon docks, its menu opens and quitting is clean.
#include <gtest/gtest.h>

#include <chrono>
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

}  // namespace
}  // namespace pavlune::test
