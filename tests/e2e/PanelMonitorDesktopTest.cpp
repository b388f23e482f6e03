// The panel on one of two monitors (Xorg's dummy driver, two RandR outputs, under openbox): each monitor setting
// puts it where it says, and forty applications shown on the narrow monitor keep every cell on it.
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/x11/AppDesktop.h"
#include "support/x11/TestClient.h"

namespace pavlune::test {
namespace {

namespace fs = std::filesystem;

// Starts real X clients on chosen monitors, launches the switcher with one stored monitor setting,
// and compares where its panel appears with the monitor expected. The fixture brings up the
// two-monitor desktop; clients and pointer must be in place before the panel opens, and the
// setting must be on disk before the launch. Opening the panel yields its frame in root
// coordinates, or nothing if none appeared, and the tests check that frame against a monitor's
// rectangle.
bool inside(const Rect& outer, const Rect& inner) {
    // Edges may touch: in an outer box from 0 to 100, an inner one at 60 that is 40 wide ends at
    // 100 and still counts.
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

// Used in failure messages, so that a panel that never showed reads differently from one on the
// wrong monitor.
std::string describe(const std::optional<Rect>& r) {
    if (!r) return "no panel";
    return std::to_string(r->width) + "x" + std::to_string(r->height) + "+" + std::to_string(r->x) + "+" +
           std::to_string(r->y);
}

class PanelMonitorDesktopTest : public ::testing::Test, protected AppDesktop {
protected:
    void SetUp() override {
        XSession::Options options;
        options.twoMonitors = true;
        const auto error = startDesktop(options);
        ASSERT_FALSE(error) << *error;
    }
    void TearDown() override {
        // The clients go before the session they were started in.
        clients.clear();
        endDesktop(HasFailure());
    }

    bool waitUntil(const std::function<bool()>& condition) { return probe->waitUntil(condition, stepTimeout); }
    // A client whose window the manager moves to `where` and makes active.
    void startClientAt(const std::string& klass, const Rect& where) {
        auto started = TestClient::start(session, {"--class", "pavlune" + klass + "," + klass}, stepTimeout);
        ASSERT_TRUE(started) << klass;
        // Read before the move below, which hands the client's contents over.
        const xcb_window_t window = started->windows.front();
        clients.push_back(std::make_unique<TestClient>(std::move(*started)));
        probe->watch(window);
        ASSERT_TRUE(waitUntil([&] { return probe->isManaged(window); })) << klass;
        // _NET_MOVERESIZE_WINDOW with x and y given (bits 8 and 9), from a pager.
        probe->sendToManager(window, "_NET_MOVERESIZE_WINDOW", {(1u << 8) | (1u << 9) | (2u << 12),
                                                                static_cast<std::uint32_t>(where.x + 40),
                                                                static_cast<std::uint32_t>(where.y + 40), 0, 0});
        // The message is only a request to the manager, so the wait is on the resulting geometry.
        // The whole window must fit the monitor, not just its corner.
        ASSERT_TRUE(waitUntil([&] {
            const auto at = probe->rootGeometry(window);
            return at && inside(where, *at);
        })) << klass << " did not move to its monitor";
        // Activated after the move, so the last client started this way decides which monitor has
        // the focus.
        probe->requestActivation(window);
        ASSERT_TRUE(waitUntil([&] { return probe->activeWindow() == window; })) << klass;
    }
    void startPavlune(const std::string& monitor) {
        fs::create_directories(app.preferencesFolder());
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the launch. Each call replaces the previous setting.
        std::ofstream(app.preferencesFolder() / (std::string(PAVLUNE_BUNDLE_ID) + ".json"))
            << "{\"panelMonitor\": \"" << monitor << "\"}";
        pavlune = app.start(session.display(), {PAVLUNE_BINARY});
        ASSERT_TRUE(pavlune);
        ASSERT_TRUE(pavlune->waitUntilLine(logLine(startedLine), startupTimeout)) << pavlune->transcript();
    }
    // Super-Tab: where the panel shows, then Escape and release.
    std::optional<Rect> panelFrame() {
        keyboard->press("LWIN");
        keyboard->tap("TAB");
        std::optional<Rect> frame;
        waitUntil([&] {
            const auto popups = probe->mappedPopupsOf(pavlune->pid());
            // If the popup has no geometry, the frame stays empty and the wait goes on.
            if (!popups.empty()) frame = probe->rootGeometry(popups.front());
            return frame.has_value();
        });
        // Escape comes before the release, because letting go of Super with the panel open would
        // switch windows and move the focus.
        keyboard->tap("ESC");
        keyboard->release("LWIN");
        waitUntil([&] { return probe->mappedPopupsOf(pavlune->pid()).empty(); });
        return frame;
    }

    std::vector<std::unique_ptr<TestClient>> clients;
};

// The focused window is on the narrow right monitor; the pointer rests where each case says, so every setting
// has a monitor it must not take.
TEST_F(PanelMonitorDesktopTest, EachSettingPutsThePanelOnItsMonitor) {
    startClientAt("Alpha", XSession::leftMonitor);
    startClientAt("Bravo", XSession::rightMonitor);
    struct Case {
        const char* setting;
        Rect pointer;
        Rect monitor;
    };
    // For "primary", focus and pointer are both on the right, so only the setting itself can lead
    // left.
    for (const Case& c : {Case{"focusedWindow", XSession::leftMonitor, XSession::rightMonitor},
                          Case{"pointer", XSession::leftMonitor, XSession::leftMonitor},
                          Case{"primary", XSession::rightMonitor, XSession::leftMonitor}}) {
        SCOPED_TRACE(c.setting);
        keyboard->movePointerTo(c.pointer.x + c.pointer.width / 2, c.pointer.y + c.pointer.height / 2);
        startPavlune(c.setting);
        const auto frame = panelFrame();
        EXPECT_TRUE(frame && inside(c.monitor, *frame)) << describe(frame);
        // A switcher still running would hold the hotkey and the instance lock against the next
        // case's launch.
        pavlune.reset();
    }
}

TEST_F(PanelMonitorDesktopTest, FortyApplicationsOnTheNarrowMonitorStayOnIt) {
    // 39 clients here plus "Last" make forty; the distinct classes many0 to many38 keep them
    // separate applications.
    for (int n = 0; n < 39; ++n) {
        auto started = TestClient::start(session, {"--class", "many" + std::to_string(n) + ",Many" + std::to_string(n)},
                                         stepTimeout);
        ASSERT_TRUE(started);
        clients.push_back(std::make_unique<TestClient>(std::move(*started)));
    }
    startClientAt("Last", XSession::rightMonitor);
    // The first 39 were not individually awaited, so the manager may still be taking them in.
    ASSERT_TRUE(waitUntil([&] { return probe->clientList().size() >= 40; }));
    startPavlune("focusedWindow");
    const auto frame = panelFrame();
    EXPECT_TRUE(frame && inside(XSession::rightMonitor, *frame)) << describe(frame);
}

}  // namespace
}  // namespace pavlune::test
