// The window strip on a real desktop: one application's three windows (one minimised, one on another desktop),
// chosen among with the keys, each gesture judged by the window the manager then has active; pictures of the
// windows under openbox with and without a compositor.
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <QImage>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/x11/AppDesktop.h"
#include "support/x11/TestClient.h"

namespace pavlune::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* stripLine = "[Pavlune][STRIP] windows";
constexpr const char* stripClosedLine = "[Pavlune][STRIP] closed";
constexpr const char* modifierChangeLine = "[Pavlune][TAP] callback type=12";

struct StripCase {
    const char* name;
    bool compositor;
};

class WindowStripDesktopTest : public ::testing::TestWithParam<StripCase>, protected AppDesktop {
protected:
    void SetUp() override {
        XSession::Options options;
        options.compositor = GetParam().compositor;
        const auto error = startDesktop(options);
        ASSERT_FALSE(error) << *error;
    }
    void TearDown() override {
        alpha.reset();
        bravo.reset();
        endDesktop(HasFailure());
    }

    bool waitUntil(const std::function<bool()>& condition) { return probe->waitUntil(condition, stepTimeout); }
    ::testing::AssertionResult waitForActive(xcb_window_t window) {
        if (waitUntil([&] { return probe->activeWindow() == window; })) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "active " << probe->activeWindow().value_or(0) << " on desktop "
                                             << desktopOf(probe->root()).value_or(99) << ", not " << window;
    }
    std::optional<std::uint32_t> desktopOf(xcb_window_t window) {
        auto values = probe->cardinals(window, window == probe->root() ? "_NET_CURRENT_DESKTOP" : "_NET_WM_DESKTOP",
                                       XCB_ATOM_CARDINAL);
        return values.empty() ? std::nullopt : std::optional<std::uint32_t>(values.front());
    }
    std::unique_ptr<TestClient> startClient(const std::vector<std::string>& arguments) {
        auto started = TestClient::start(session, arguments, stepTimeout);
        EXPECT_TRUE(started);
        if (!started) return nullptr;
        for (xcb_window_t window : started->windows) {
            probe->watch(window);
            EXPECT_TRUE(waitUntil([&] { return probe->isManaged(window); }));
        }
        return std::make_unique<TestClient>(std::move(*started));
    }
    // A compositor changes the screen without telling the probe: the screen is looked at again every 50 ms.
    bool screenShowsSoon(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + stepTimeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (probe->waitUntil(condition, 50ms)) return true;
        }
        return condition();
    }
    bool panelShown() { return !probe->mappedPopupsOf(pavlune->pid()).empty(); }
    bool waitForMruHead(const std::string& klass) { return app.waitForMruHead(PAVLUNE_BUNDLE_ID, klass, stepTimeout); }
    // The strip's windows as the switcher logged them the `nth` time (from 1).
    std::vector<xcb_window_t> stripWindows(std::size_t nth) {
        if (!pavlune->waitUntilLines(LineMatch::containing(stripLine), nth, stepTimeout)) return {};
        std::vector<xcb_window_t> windows;
        std::size_t seen = 0;
        std::istringstream transcript(pavlune->transcript());
        for (std::string line; std::getline(transcript, line);) {
            const auto at = line.find(stripLine);
            if (at == std::string::npos || ++seen != nth) continue;
            std::istringstream ids(line.substr(at + std::string(stripLine).size()));
            for (std::uint32_t id; ids >> id;) windows.push_back(id);
        }
        return windows;
    }
    // Pixels of the panel close to pure red: a picture of Bravo's first window.
    int redPixelsOnPanel() {
        const auto popups = probe->mappedPopupsOf(pavlune->pid());
        if (popups.empty()) return 0;
        const auto frame = probe->rootGeometry(popups.front());
        if (!frame) return 0;
        const auto pixels = probe->pixels(*frame);
        return static_cast<int>(std::count_if(pixels.begin(), pixels.end(), [](std::uint32_t p) {
            return ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) < 60 && (p & 0xFF) < 60;
        }));
    }

    // The panel as the screen shows it, for a person to look at.
    void savePanel(const std::string& path) {
        const auto popups = probe->mappedPopupsOf(pavlune->pid());
        const auto frame = popups.empty() ? std::nullopt : probe->rootGeometry(popups.front());
        if (!frame) return;
        const auto pixels = probe->pixels(*frame);
        if (pixels.size() != static_cast<std::size_t>(frame->width) * frame->height) return;
        QImage image(frame->width, frame->height, QImage::Format_RGB32);
        for (int y = 0; y < frame->height; ++y) {
            for (int x = 0; x < frame->width; ++x) image.setPixel(x, y, pixels[static_cast<std::size_t>(y) * frame->width + x]);
        }
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        image.save(QString::fromStdString(path));
    }

    std::unique_ptr<TestClient> alpha;
    std::unique_ptr<TestClient> bravo;
};

// Bravo has three windows: green went to the second desktop and blue was minimised; Alpha is in front. Each
// gesture starts from where the last one left; between them the stored recent-use list tells that the switcher
// has seen the activation.
TEST_P(WindowStripDesktopTest, TheStripOffersAnApplicationsWindowsAndBringsExactlyTheChosenOneToTheFront) {
    alpha = startClient({"--class", "pavlunealpha,Alpha"});
    bravo = startClient({"--class", "pavlunebravo,Bravo", "--icon", "none", "--window", "normal", "--window",
                         "normal", "--window", "normal", "--background", "ff0000", "--background", "00ff00",
                         "--background", "0000ff"});
    ASSERT_TRUE(alpha && bravo);
    const xcb_window_t red = bravo->windows[0], green = bravo->windows[1], blue = bravo->windows[2];
    const xcb_window_t alphaWindow = alpha->windows.front();
    probe->sendToManager(probe->root(), "_NET_NUMBER_OF_DESKTOPS", {2});
    ASSERT_TRUE(waitUntil([&] {
        return probe->cardinals(probe->root(), "_NET_NUMBER_OF_DESKTOPS", XCB_ATOM_CARDINAL) ==
               std::vector<std::uint32_t>{2};
    }));
    pavlune = app.start(session.display(), {PAVLUNE_BINARY});
    ASSERT_TRUE(pavlune);
    ASSERT_TRUE(pavlune->waitUntilLine(logLine(startedLine), startupTimeout)) << pavlune->transcript();
    probe->requestActivation(red);
    ASSERT_TRUE(waitForActive(red));
    probe->sendToManager(green, "_NET_WM_DESKTOP", {1, 2});
    ASSERT_TRUE(waitUntil([&] { return desktopOf(green) == 1u; }));
    ASSERT_TRUE(bravo->process->writeLine("minimize 2"));
    ASSERT_TRUE(waitUntil([&] { return probe->isIconic(blue); }));
    probe->requestActivation(alphaWindow);
    ASSERT_TRUE(waitForActive(alphaWindow));
    ASSERT_TRUE(waitForMruHead("Alpha"));
    const std::vector<xcb_window_t> all{red, green, blue};
    auto sorted = [](std::vector<xcb_window_t> windows) {
        std::sort(windows.begin(), windows.end());
        return windows;
    };
    auto open = [&] {
        // The last gesture's panel may still be fading out: the new one is waited for, not that one.
        ASSERT_TRUE(waitUntil([&] { return !panelShown(); }));
        keyboard->press("LWIN");
        keyboard->tap("TAB");
        ASSERT_TRUE(waitUntil([&] { return panelShown(); }));
    };
    auto back = [&] {
        keyboard->press("LFSH");
        keyboard->tap("TAB");
        keyboard->release("LFSH");
    };
    auto tabs = [&](std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) keyboard->tap("TAB");
    };

    // 1. Bravo's strip offers its three windows, and pictures under the compositor and without it; two Tabs
    // choose the third tile, and that window, whatever its state, comes to the front on its desktop.
    open();
    probe->watchDrawing(probe->mappedPopupsOf(pavlune->pid()).front());
    keyboard->tap("TLDE");
    const auto first = stripWindows(1);
    ASSERT_EQ(sorted(first), sorted(all));
    EXPECT_TRUE(screenShowsSoon([&] { return redPixelsOnPanel() > 2000; })) << "no picture of the red window";
    savePanel(std::string(PAVLUNE_SOURCE_DIR) + "/out/window-strip-" + GetParam().name + ".png");
    tabs(2);
    keyboard->release("LWIN");
    const xcb_window_t third = first[2];
    EXPECT_TRUE(waitForActive(third));
    EXPECT_FALSE(probe->isIconic(third));
    EXPECT_TRUE(waitUntil([&] { return desktopOf(probe->root()) == (third == green ? 1u : 0u); }));
    ASSERT_TRUE(waitForMruHead("Bravo"));

    // 2. A plain switch back to Alpha.
    open();
    keyboard->release("LWIN");
    EXPECT_TRUE(waitForActive(alphaWindow));
    ASSERT_TRUE(waitForMruHead("Alpha"));

    // 3. Bravo's strip now starts with the window just chosen; green, on the second desktop, is chosen next and
    // comes up there.
    open();
    keyboard->tap("TLDE");
    const auto second = stripWindows(2);
    ASSERT_EQ(sorted(second), sorted(all));
    EXPECT_EQ(second.front(), third) << "the window chosen last comes first";
    tabs(static_cast<std::size_t>(std::find(second.begin(), second.end(), green) - second.begin()));
    keyboard->release("LWIN");
    EXPECT_TRUE(waitForActive(green));
    EXPECT_TRUE(waitUntil([&] { return desktopOf(probe->root()) == 1u; }));
    ASSERT_TRUE(waitForMruHead("Bravo"));

    // 4. Alpha's strip of one window: Escape closes the strip, a second Escape cancels, and green stays in front.
    open();
    keyboard->tap("TLDE");
    EXPECT_EQ(stripWindows(3), (std::vector<xcb_window_t>{alphaWindow}));
    keyboard->tap("ESC");
    EXPECT_TRUE(pavlune->waitUntilLine(logLine(stripClosedLine), stepTimeout));
    EXPECT_TRUE(panelShown()) << "the first Escape closes only the strip";
    keyboard->tap("ESC");
    EXPECT_TRUE(waitUntil([&] { return !panelShown(); }));
    // After a cancelling Escape, Tab is the focused window's until the modifiers change: the next gesture waits
    // until the switcher has seen Super go up, as a person would.
    const auto modifierChanges = pavlune->countLines(logLine(modifierChangeLine));
    keyboard->release("LWIN");
    EXPECT_TRUE(pavlune->waitUntilLines(logLine(modifierChangeLine), modifierChanges + 1, stepTimeout));
    EXPECT_EQ(probe->activeWindow(), green);

    // 5. W closes the chosen window of Bravo's strip politely (this client then ends, with its windows); the cell
    // goes, and the release brings Alpha, now selected, to the front.
    open();
    back();
    keyboard->tap("TLDE");
    ASSERT_EQ(sorted(stripWindows(4)), sorted(all));
    auto panelWidth = [&] {
        const auto popups = probe->mappedPopupsOf(pavlune->pid());
        const auto frame = popups.empty() ? std::nullopt : probe->rootGeometry(popups.front());
        return frame ? frame->width : 0;
    };
    const int before = panelWidth();
    keyboard->tap("AD02");
    EXPECT_TRUE(bravo->process->waitForLine("closing", stepTimeout)) << "no close request";
    EXPECT_TRUE(waitUntil([&] { return panelWidth() > 0 && panelWidth() < before; })) << "Bravo's cell stayed";
    keyboard->release("LWIN");
    EXPECT_TRUE(waitForActive(alphaWindow));
}

INSTANTIATE_TEST_SUITE_P(Openbox, WindowStripDesktopTest,
                         ::testing::Values(StripCase{"openbox", false}, StripCase{"openbox-picom", true}),
                         [](const auto& info) { return std::string(info.param.compositor ? "WithPicom" : "Plain"); });

}  // namespace
}  // namespace pavlune::test
