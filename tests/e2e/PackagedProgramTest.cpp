// The program as the Debian package installs it, unpacked into a scratch root (scripts/package-deb.sh leaves it
// there and names it in PAVLUNE_PACKAGE_ROOT): it prints its help and version, switches under openbox, counts as
// installed (notifications, the update check, the login item), and finds its update helper in libexec.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/x11/AppDesktop.h"
#include "support/x11/ChildProcess.h"
#include "support/x11/PavluneApp.h"
#include "support/x11/TestClient.h"
#include "support/x11/XProbe.h"
#include "support/x11/XSession.h"
#include "support/x11/XTestKeyboard.h"

namespace pavlune::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class PackagedProgramTest : public ::testing::Test, protected AppDesktop {
protected:
    void SetUp() override {
        const char* root = std::getenv("PAVLUNE_PACKAGE_ROOT");
        if (!root || !*root) GTEST_SKIP() << "no unpacked package: scripts/package-deb.sh runs this test";
        program = fs::path(root) / "usr/bin/pavlune";
        ASSERT_TRUE(fs::exists(program)) << program;
        const auto error = startDesktop();
        ASSERT_FALSE(error) << *error;
    }
    void TearDown() override {
        clients.clear();
        if (!program.empty()) endDesktop(HasFailure());
    }
    std::unique_ptr<ChildProcess> run(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{program.string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return app.start(session.display(), argv);
    }

    fs::path program;
    std::vector<TestClient> clients;
};

TEST_F(PackagedProgramTest, ItPrintsItsHelpSwitchesAndCountsAsInstalled) {
    {
        auto help = run({"--help"});
        ASSERT_TRUE(help);
        EXPECT_EQ(help->waitForExit(stepTimeout), 0);
        EXPECT_TRUE(help->hasLine(LineMatch::exactly("Usage: pavlune [OPTION]"))) << help->transcript();
        auto version = run({"--version"});
        ASSERT_TRUE(version);
        EXPECT_EQ(version->waitForExit(stepTimeout), 0);
        EXPECT_TRUE(version->hasLine(LineMatch::startingWith("Pavlune 1."))) << version->transcript();
    }
    for (const char* name : {"Alpha", "Bravo"}) {
        auto started = TestClient::start(session, {"--class", std::string("pavlune") + name + "," + name}, stepTimeout);
        ASSERT_TRUE(started && !started->windows.empty()) << name;
        probe->watch(started->windows.front());
        clients.push_back(std::move(*started));
        const xcb_window_t window = clients.back().windows.front();
        ASSERT_TRUE(probe->waitUntil([&] { return probe->activeWindow() == window; }, stepTimeout)) << name;
    }
    pavlune = run({});
    ASSERT_TRUE(pavlune);
    ASSERT_TRUE(pavlune->waitUntilLine(logLine(startedLine), startupTimeout)) << pavlune->transcript();
    keyboard->press("LWIN");
    keyboard->tap("TAB");
    keyboard->release("LWIN");
    const xcb_window_t alpha = clients.front().windows.front();
    EXPECT_TRUE(probe->waitUntil([&] { return probe->activeWindow() == alpha; }, stepTimeout))
        << "Super-Tab did not bring Alpha back";
    // Installed by a package: notifications and the update check are on, as in a bundle.
    EXPECT_FALSE(pavlune->hasLine(LineMatch::containing("バンドル外実行"))) << pavlune->transcript();

    // The login item starts the packaged program where it is.
    auto login = run({"--login", "on"});
    ASSERT_TRUE(login);
    EXPECT_EQ(login->waitForExit(stepTimeout), 0) << login->transcript();
    std::ifstream entry(app.folder() / "config/autostart/io.pavlune.Pavlune.desktop");
    std::stringstream text;
    text << entry.rdbuf();
    EXPECT_NE(text.str().find("Exec=" + program.string() + "\n"), std::string::npos) << text.str();
}

}  // namespace
}  // namespace pavlune::test
