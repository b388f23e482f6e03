// A Wayland session Pavlune does not serve gets one plain line naming the compositor and what it lacks, never the
// X11 backend through Xwayland and never a complaint about the keyboard.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/x11/AppDesktop.h"
#include "support/x11/PavluneApp.h"
#include "support/x11/WaylandSession.h"

namespace pavlune::test {
namespace {

// cage offers neither sway's IPC nor the layer shell and foreign-toplevel; the session says which desktop it is.
TEST(WaylandSessionTest, AnUnservedCompositorIsNamedInOneLine) {
    WaylandSession cage;
    WaylandSession::Options options;
    options.compositor = WaylandSession::Compositor::cage;
    ASSERT_TRUE(cage.start(options)) << cage.error();
    struct Case {
        const char* desktop;
        const char* line;
    };
    const Case cases[] = {
        {"KDE", "[Pavlune] KDE Plasma (KWin) is not supported yet: it offers neither sway's IPC nor the layer shell "
                "and foreign-toplevel protocols that Pavlune needs under Wayland."},
        {"ubuntu:GNOME", "[Pavlune] GNOME Shell is not supported yet: it offers neither sway's IPC nor the layer "
                         "shell and foreign-toplevel protocols that Pavlune needs under Wayland."},
        {"", "[Pavlune] This Wayland compositor is not supported yet: it offers neither sway's IPC nor the layer "
             "shell and foreign-toplevel protocols that Pavlune needs under Wayland."},
    };
    for (const auto& c : cases) {
        PavluneApp app;
        // Xwayland's DISPLAY is there too, as in a real session: it must not be taken.
        auto process = app.start(":99", {PAVLUNE_BINARY},
                                 {{"WAYLAND_DISPLAY", (cage.runtime() / cage.waylandDisplay()).string()},
                                  {"XDG_SESSION_TYPE", "wayland"},
                                  {"XDG_CURRENT_DESKTOP", c.desktop},
                                  {"SWAYSOCK", std::nullopt}});
        ASSERT_TRUE(process);
        EXPECT_EQ(process->waitForExit(startupTimeout), 1) << c.desktop;
        EXPECT_TRUE(process->hasLine(logLine(c.line))) << process->transcript();
        EXPECT_FALSE(process->hasLine(LineMatch::containing("アクセシビリティ"))) << process->transcript();
    }
}

TEST(WaylandSessionTest, AnUnreachableCompositorIsSaidPlainly) {
    PavluneApp app;
    auto process = app.start(":99", {PAVLUNE_BINARY},
                             {{"WAYLAND_DISPLAY", "wayland-9"}, {"XDG_SESSION_TYPE", "wayland"}, {"SWAYSOCK", std::nullopt}});
    ASSERT_TRUE(process);
    EXPECT_EQ(process->waitForExit(startupTimeout), 1);
    EXPECT_TRUE(process->hasLine(logLine("[Pavlune] The Wayland compositor cannot be reached; quitting")))
        << process->transcript();
}

}  // namespace
}  // namespace pavlune::test
