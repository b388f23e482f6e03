// What the user sees under sway: grim's picture of the output while the switcher is held open has the panel at the
// output's centre, at the output's scale; with PAVLUNE_SCREENSHOT_DIR set the pictures are kept there.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "platform/posix/PollFdEventLoop.h"
#include "platform/wayland/SwayIpc.h"
#include "platform/wayland/SwayIpcMessage.h"
#include "platform/wayland/SwayTree.h"
#include "support/x11/AppDesktop.h"
#include "support/x11/ChildProcess.h"
#include "support/x11/PavluneApp.h"
#include "support/x11/WaylandSession.h"
#include "support/x11/WaylandKeyboard.h"

namespace pavlune::test {
namespace {

namespace fs = std::filesystem;

class SwayPanelPictureTest : public ::testing::TestWithParam<int> {
protected:
    void TearDown() override {
        if (pavlune && HasFailure()) std::printf("%s\n", pavlune->transcript().c_str());
        pavlune.reset();
        clients.clear();
        sway.stop();
    }

    QImage screenshot(const std::string& name) {
        const fs::path file = sway.folder() / (name + ".png");
        auto grim = sway.spawn({"grim", file.string()}, {{}, false, ChildProcess::Errors::merge});
        if (!grim || grim->waitForExit(stepTimeout) != 0) {
            ADD_FAILURE() << "grim failed: " << (grim ? grim->transcript() : std::string());
            return {};
        }
        QImage picture(QString::fromStdString(file.string()));
        if (const char* keep = std::getenv("PAVLUNE_SCREENSHOT_DIR")) {
            fs::create_directories(keep);
            fs::copy_file(file, fs::path(keep) / (name + ".png"), fs::copy_options::overwrite_existing);
        }
        return picture;
    }

    WaylandSession sway;
    PavluneApp app;
    std::unique_ptr<WaylandKeyboard> keyboard;
    std::unique_ptr<ChildProcess> pavlune;
    std::map<std::string, std::unique_ptr<ChildProcess>> clients;
};

TEST_P(SwayPanelPictureTest, ThePanelIsOnScreenAtTheCentreOfTheFocusedOutput) {
    const int scale = GetParam();
    WaylandSession::Options options;
    options.scale = scale;
    ASSERT_TRUE(sway.start(options)) << sway.error();
    keyboard = WaylandKeyboard::connect((sway.runtime() / sway.waylandDisplay()).string());
    ASSERT_TRUE(keyboard);
    for (const char* name : {"Alpha", "Bravo", "Charlie"}) {
        // Light windows, as many people's are: the panel's dark tint stands out over them.
        clients[name] = sway.spawn({"foot", "--app-id", name, "--override=colors.background=e8e8e8",
                                    "--override=colors.foreground=202020", "sh"},
                                   {{{"LANG", "C.UTF-8"}}});
        ASSERT_TRUE(clients[name]);
    }
    // The picture of the desktop is taken once all three are drawn: sway lists a window once it has drawn it.
    auto ipc = platform::wayland::SwayIpc::connect(sway.ipcSocket());
    ASSERT_TRUE(ipc);
    platform::posix::PollFdEventLoop loop;
    ASSERT_TRUE(ipc->subscribe({"window"}, loop));
    const auto allShown = [&] {
        auto tree = ipc->request(platform::wayland::SwayIpcMessage::getTree);
        return tree && platform::wayland::SwayTree::windows(*tree).size() == clients.size();
    };
    ASSERT_TRUE(allShown() || loop.runUntil(allShown, stepTimeout)) << "the windows never showed";
    pavlune = app.start(std::nullopt, {PAVLUNE_BINARY},
                        {{"WAYLAND_DISPLAY", (sway.runtime() / sway.waylandDisplay()).string()},
                         {"SWAYSOCK", sway.ipcSocket()},
                         {"LANG", "C.UTF-8"}});
    ASSERT_TRUE(pavlune);
    ASSERT_TRUE(pavlune->waitUntilLine(logLine(startedLine), startupTimeout)) << pavlune->transcript();

    const std::string suffix = scale == 1 ? "" : "-scale" + std::to_string(scale);
    const QImage before = screenshot("sway-desktop" + suffix);
    keyboard->press("LWIN");
    keyboard->tap("TAB");
    ASSERT_TRUE(pavlune->waitUntilLine(logLine("[Pavlune][PANEL] on screen"), stepTimeout));
    const QImage open = screenshot("sway" + suffix);
    keyboard->release("LWIN");
    ASSERT_FALSE(before.isNull());
    ASSERT_FALSE(open.isNull());
    // grim takes the output in device pixels: the mode's, whatever the scale.
    EXPECT_EQ(open.width(), 1280);
    // Three applications make a panel 356 × 140 logical pixels at the centre: its dark background left of the
    // first cell, over the light window that was there; the output's edge left as it was.
    const QPoint inPanel(open.width() / 2 - 160 * scale, open.height() / 2);
    const QColor panel = open.pixelColor(inPanel);
    const QColor desktop = before.pixelColor(inPanel);
    EXPECT_GT(desktop.lightness(), 200) << desktop.name().toStdString();
    EXPECT_LT(panel.lightness(), 80) << panel.name().toStdString();
    const QPoint outside(open.width() / 2 - 200 * scale, open.height() / 2);
    EXPECT_EQ(open.pixelColor(outside), before.pixelColor(outside));
    EXPECT_TRUE(pavlune->waitUntilLine(logLine("[Pavlune][PANEL] withdrawn"), stepTimeout));
}

INSTANTIATE_TEST_SUITE_P(Scales, SwayPanelPictureTest, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return "scale" + std::to_string(info.param); });

}  // namespace
}  // namespace pavlune::test
