// The backend follows the session, never X11 through Xwayland in a Wayland session, and the override wins.
#include "app/SessionWindowSystem.h"

#include <gtest/gtest.h>

#include <map>

namespace pavlune {
namespace {

using Kind = SessionWindowSystem::Kind;

// Gives SessionWindowSystem::choose one environment per row and checks that it picks the expected
// backend, or none together with a problem text. Variables are read through a lookup function, so
// the environment of the test process plays no part.
TEST(SessionWindowSystemTest, TheSessionDecidesAndTheOverrideWins) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> environment;
        std::optional<Kind> expected;
    };
    // The rows fix an order: the override first, then a nonempty WAYLAND_DISPLAY or a wayland
    // session type, then DISPLAY. The nested compositor shows WAYLAND_DISPLAY beating a session
    // type of x11. A misspelt override gives no backend instead of falling back to DISPLAY.
    const Case cases[] = {
        {"plain X11", {{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}}, Kind::x11},
        {"Wayland with Xwayland's DISPLAY", {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-1"}}, Kind::wayland},
        {"Wayland session whose socket is not exported",
         {{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "wayland"}}, Kind::wayland},
        {"a compositor nested in an X11 session",
         {{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}, {"WAYLAND_DISPLAY", "wayland-1"}}, Kind::wayland},
        {"empty WAYLAND_DISPLAY is unset", {{"DISPLAY", ":1"}, {"WAYLAND_DISPLAY", ""}}, Kind::x11},
        {"override to X11 in a Wayland session",
         {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-1"}, {"PAVLUNE_WINDOW_SYSTEM", "x11"}}, Kind::x11},
        {"override to Wayland", {{"DISPLAY", ":0"}, {"PAVLUNE_WINDOW_SYSTEM", "wayland"}}, Kind::wayland},
        {"override misspelt", {{"DISPLAY", ":0"}, {"PAVLUNE_WINDOW_SYSTEM", "X11"}}, std::nullopt},
        {"no display at all", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        // An unset name gives nothing but an empty variable gives "", so choose itself has to
        // treat the two alike.
        const auto choice = SessionWindowSystem::choose([&](const std::string& name) -> std::optional<std::string> {
            auto found = c.environment.find(name);
            if (found == c.environment.end()) return std::nullopt;
            return found->second;
        });
        EXPECT_EQ(choice.kind, c.expected) << c.what;
        EXPECT_EQ(choice.problem.empty(), c.expected.has_value()) << c.what << ": " << choice.problem;
    }
}

}  // namespace
}  // namespace pavlune
