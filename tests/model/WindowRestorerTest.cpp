// Choosing the window to restore, and the restore sequence on scripted windows.
#include "model/WindowRestorer.h"

#include <gtest/gtest.h>

#include "support/SimFixture.h"

namespace pavlune {
namespace {

using State = WindowRestorer::WindowState;
// Tests the choice of window and the actions that follow from it separately. Each State pairs "is
// a standard window" with "is minimised"; lists of them go straight into indexToRestore(), which
// needs no desktop. The fixture tests then script windows for one application, call
// restoreIfAllMinimized() and compare the window service's call log and the application's
// activation count. That work is queued, so the scheduler must be drained before the results are
// read.
constexpr State standardMin{true, true};
constexpr State standardOpen{true, false};
constexpr State panelMin{false, true};
constexpr State panelOpen{false, false};

// The expected index counts all windows, not just standard ones: two minimised panels ahead of a
// minimised standard window give 2.
TEST(WindowRestorerChoice, Cases) {
    struct Case {
        const char* label;
        std::vector<State> windows;
        std::optional<std::size_t> expected;
    };
    const Case cases[] = {
        {"no windows", {}, std::nullopt},
        {"one standard, minimised", {standardMin}, 0},
        {"two standard, both minimised: the first", {standardMin, standardMin}, 0},
        {"one standard open", {standardMin, standardOpen}, std::nullopt},
        {"open standard after the minimised one", {standardOpen, standardMin}, std::nullopt},
        {"visible panel does not count", {panelOpen, standardMin}, 1},
        {"minimised panels do not count", {panelMin, panelMin, standardMin, panelOpen}, 2},
        {"only non-standard windows", {panelMin, panelOpen}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(WindowRestorer::indexToRestore(c.windows), c.expected);
    }
}

class WindowRestorerTest : public test::SimFixture {
protected:
    WindowRestorerTest() {
        app = desktop.workspace->makeApp(50, "Editor");
        desktop.workspace->add(app);
    }
    // Passing nullopt for the subrole or the minimised flag scripts a value that cannot be read.
    void addWindow(const std::string& name, std::optional<std::string> subrole, std::optional<bool> minimized) {
        desktop.windows->addWindow(app->pid, name, std::move(subrole), minimized);
    }

    const std::string standard = platform::subroles::standardWindow;
    const std::string dialog = platform::subroles::dialog;
    platform::sim::SimApplicationRef app;
};

TEST_F(WindowRestorerTest, RestoresTheFirstStandardWindowThenActivatesAgain) {
    addWindow("panel", dialog, false);
    addWindow("first", standard, true);
    addWindow("second", standard, true);
    WindowRestorer::restoreIfAllMinimized(app);
    EXPECT_TRUE(desktop.windows->calls().empty());  // returns before doing the work
    EXPECT_EQ(app->activations, 0);
    desktop.scheduler->runUntilIdle();
    // The comparison covers the whole log, so it fixes the order of the three steps and shows that
    // "panel" and "second" are left alone.
    EXPECT_EQ(desktop.windows->calls(),
              (std::vector<std::string>{"first.setMinimized(false)", "first.setMain(true)", "first.raise()"}));
    EXPECT_EQ(desktop.windows->timeouts(), std::vector<double>{0.5});
    EXPECT_EQ(app->activations, 1);
}

TEST_F(WindowRestorerTest, LeavesWindowsAloneWhenNothingToRestore) {
    struct Case {
        const char* label;
        std::function<void()> script;
    };
    const Case cases[] = {
        {"one standard window open", [&] { addWindow("a", standard, true); addWindow("b", standard, false); }},
        {"no windows", [] {}},
        {"only non-standard windows", [&] { addWindow("a", dialog, true); addWindow("b", std::nullopt, true); }},
        {"unreadable minimised flag counts as open",
         [&] { addWindow("a", standard, true); addWindow("b", standard, std::nullopt); }},
        {"window list unreadable", [&] { addWindow("a", standard, true); desktop.windows->setUnreadable(app->pid); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh service per case keeps windows and logged calls from leaking into the next one;
        // install() then makes the replacement current.
        desktop.windows = std::make_shared<platform::sim::SimWindowService>();
        desktop.install();
        // The application is shared by all cases, so its counter has to be cleared by hand.
        app->activations = 0;
        c.script();
        WindowRestorer::restoreIfAllMinimized(app);
        desktop.scheduler->runUntilIdle();
        EXPECT_TRUE(desktop.windows->calls().empty());
        EXPECT_EQ(app->activations, 0);
    }
}

TEST_F(WindowRestorerTest, UnreadableSubroleIsNotStandard) {
    // This window is open. If its unreadable subrole counted as standard, it would be an open
    // standard window and "doc" would not be restored.
    addWindow("unknown", std::nullopt, false);
    addWindow("doc", standard, true);
    WindowRestorer::restoreIfAllMinimized(app);
    desktop.scheduler->runUntilIdle();
    // Stops the test here if nothing was logged, because front() on an empty vector is undefined.
    ASSERT_FALSE(desktop.windows->calls().empty());
    EXPECT_EQ(desktop.windows->calls().front(), "doc.setMinimized(false)");
}

}  // namespace
}  // namespace pavlune
