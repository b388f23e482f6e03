// A Wayland session Pavlune does not serve yet gets one plain line naming the compositor, never the X11 backend
// through Xwayland and never a complaint about the keyboard.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/x11/AppDesktop.h"
#include "support/x11/PavluneApp.h"

namespace pavlune::test {
namespace {

TEST(WaylandSessionTest, AnUnservedCompositorIsNamedInOneLine) {
    struct Case {
        const char* desktop;
        const char* line;
    };
    const Case cases[] = {
        {"KDE", "[Pavlune] KDE Plasma (KWin) is not supported yet; Pavlune switches applications under X11 and under sway."},
        {"ubuntu:GNOME", "[Pavlune] GNOME Shell is not supported yet; Pavlune switches applications under X11 and under sway."},
        {"Hyprland", "[Pavlune] Hyprland is not supported yet; Pavlune switches applications under X11 and under sway."},
    };
    for (const auto& c : cases) {
        PavluneApp app;
        // Xwayland's DISPLAY is there too, as in a real session: it must not be taken.
        auto process = app.start(":99", {PAVLUNE_BINARY},
                                 {{"WAYLAND_DISPLAY", "wayland-9"}, {"XDG_SESSION_TYPE", "wayland"},
                                  {"XDG_CURRENT_DESKTOP", c.desktop}, {"SWAYSOCK", std::nullopt}});
        ASSERT_TRUE(process);
        EXPECT_EQ(process->waitForExit(startupTimeout), 1) << c.desktop;
        EXPECT_TRUE(process->hasLine(logLine(c.line))) << process->transcript();
        EXPECT_FALSE(process->hasLine(LineMatch::containing("アクセシビリティ"))) << process->transcript();
    }
}

}  // namespace
}  // namespace pavlune::test
