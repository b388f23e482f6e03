// The switcher's own Wayland connection on a real headless sway: the globals its panel and keyboard need, the
// seat's keyboard with a keymap the key translation reads, and the compositor's end noticed.
#include "platform/wayland/WaylandDisplay.h"

#include <gtest/gtest.h>

#include "platform/KeyCodes.h"
#include "platform/posix/PollFdEventLoop.h"
#include "platform/xkb/XkbKeymap.h"
#include "support/x11/WaylandSession.h"
#include "support/x11/WaylandKeyboard.h"

namespace pavlune::platform::wayland {
namespace {

using namespace std::chrono_literals;

class WaylandDisplayTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sway.start()) << sway.error(); }
    std::string socket() const { return (sway.runtime() / sway.waylandDisplay()).string(); }

    test::WaylandSession sway;
    std::shared_ptr<posix::PollFdEventLoop> loop = std::make_shared<posix::PollFdEventLoop>();
};

TEST_F(WaylandDisplayTest, OffersWhatThePanelNeedsAndAKeymapTheKeysAreReadWith) {
    // The virtual keyboard gives the seat its keyboard, as a real one would.
    auto keyboard = test::WaylandKeyboard::connect(socket());
    ASSERT_TRUE(keyboard);
    auto display = WaylandDisplay::connect(loop, socket());
    ASSERT_TRUE(display);
    EXPECT_TRUE(display->compositor() && display->shm() && display->seat());
    EXPECT_TRUE(display->layerShell());
    EXPECT_TRUE(display->shortcutsInhibitor());
    EXPECT_TRUE(display->offersToplevelManager());
    EXPECT_FALSE(display->outputs().empty());

    ASSERT_TRUE(display->hasKeyboard());
    ASSERT_TRUE(loop->runUntil([&] { return display->keymap() != nullptr; }, 5s));
    const auto keymap = xkb::XkbKeymap::fromKeymap(display->keymap(), xkb::XkbKeymap::modifierKeysOf(display->keymap()),
                                                   xkb::SwitcherModifier::super);
    ASSERT_TRUE(keymap.keycode("LWIN"));
    EXPECT_TRUE(keymap.isSwitcherKey(*keymap.keycode("LWIN")));
    EXPECT_EQ(keymap.virtualKeyCode(*keymap.keycode("TAB")), tabKeyCode);
}

TEST_F(WaylandDisplayTest, TheCompositorGoingAwayIsReportedOnce) {
    auto display = WaylandDisplay::connect(loop, socket());
    ASSERT_TRUE(display);
    int losses = 0;
    display->onLost = [&](const std::string&) { ++losses; };
    sway.stop();
    EXPECT_TRUE(loop->runUntil([&] { return losses > 0; }, 10s));
    display->flush();
    EXPECT_FALSE(display->roundtrip());
    EXPECT_EQ(losses, 1);
}

TEST(WaylandDisplayConnectTest, NoCompositorGivesNothing) {
    auto loop = std::make_shared<posix::PollFdEventLoop>();
    EXPECT_FALSE(WaylandDisplay::connect(loop, std::string("/nonexistent/wayland-9")));
}

}  // namespace
}  // namespace pavlune::platform::wayland
