// The self-update end to end: an installed 1.0 bundle under Xvfb, releases made by scripts/release.sh with a key
// made here by minisign, served from 127.0.0.1, chosen from the tray menu and confirmed through XTEST.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/file.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/ChildProcess.h"
#include "e2e/XSession.h"
#include "e2e/XTestKeyboard.h"
#include "platform/linux/BundleManifest.h"
#include "updatelinux/UpdateFilesFixture.h"

namespace pavlune::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto startupTimeout = 60s;
constexpr auto stepTimeout = 30s;
constexpr const char* startedLine = "[Pavlune] 起動完了";
constexpr const char* notInstalledLine = "[Pavlune] update not installed: ";

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// Runs a short command with the display set; true when it exits 0.
bool run(const std::vector<std::string>& argv, const std::string& display) {
    auto process = ChildProcess::spawn(argv, {{{"DISPLAY", display}}});
    return process && process->waitForExit(20s) == 0;
}

bool processAlive(pid_t pid) {
    const std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return !stat.empty() && close != std::string::npos && stat.size() > close + 2 && stat[close + 2] != 'Z';
}

// What the display shows, read as a pager would: tray icons, popup menus, the windows of a process.
class Screen {
public:
    explicit Screen(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
        if (!xcb_connection_has_error(c_)) root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }
    ~Screen() { xcb_disconnect(c_); }
    bool isOpen() const { return root_ != XCB_NONE; }

    // The centre of the first window of WM_CLASS instance `instance` embedded below a window of class `host`.
    std::optional<std::pair<int, int>> trayIcon(const std::string& instance, const std::string& host) {
        for (xcb_window_t window : descendants(root_)) {
            if (wmClass(window).first != instance) continue;
            for (xcb_window_t up = parent(window); up != XCB_NONE && up != root_; up = parent(up)) {
                if (wmClass(up).second == host) return centre(window);
            }
        }
        return std::nullopt;
    }
    bool trayHasOwner() {
        auto* reply = xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, atom("_NET_SYSTEM_TRAY_S0")), nullptr);
        const bool owned = reply && reply->owner != XCB_NONE;
        std::free(reply);
        return owned;
    }
    // Viewable override-redirect windows of WM_CLASS instance `instance`: open menus.
    int popups(const std::string& instance) {
        int count = 0;
        for (xcb_window_t window : children(root_)) {
            auto* attributes = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr);
            if (attributes && attributes->override_redirect && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                wmClass(window).first == instance) {
                ++count;
            }
            std::free(attributes);
        }
        return count;
    }
    // The managed windows of process `pid`: its alerts and dialogs (the switcher panel is not managed).
    std::vector<xcb_window_t> windowsOf(pid_t pid) {
        std::vector<xcb_window_t> found;
        for (std::uint32_t window : cardinals(root_, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW)) {
            auto owner = cardinals(window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
            if (!owner.empty() && owner[0] == static_cast<std::uint32_t>(pid)) found.push_back(window);
        }
        return found;
    }

private:
    std::optional<std::pair<int, int>> centre(xcb_window_t window) {
        auto* geometry = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr);
        auto* moved = xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, window, root_, 0, 0), nullptr);
        std::optional<std::pair<int, int>> result;
        if (geometry && moved) result = std::make_pair(moved->dst_x + geometry->width / 2, moved->dst_y + geometry->height / 2);
        std::free(geometry);
        std::free(moved);
        return result;
    }
    std::vector<xcb_window_t> children(xcb_window_t window) {
        std::vector<xcb_window_t> result;
        auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr);
        if (!tree) return result;
        const auto* begin = xcb_query_tree_children(tree);
        result.assign(begin, begin + xcb_query_tree_children_length(tree));
        std::free(tree);
        return result;
    }
    std::vector<xcb_window_t> descendants(xcb_window_t window) {
        std::vector<xcb_window_t> result;
        for (xcb_window_t child : children(window)) {
            result.push_back(child);
            auto below = descendants(child);
            result.insert(result.end(), below.begin(), below.end());
        }
        return result;
    }
    xcb_window_t parent(xcb_window_t window) {
        auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr);
        const xcb_window_t result = tree ? tree->parent : xcb_window_t{XCB_NONE};
        std::free(tree);
        return result;
    }
    std::pair<std::string, std::string> wmClass(xcb_window_t window) {
        auto* reply = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr);
        std::pair<std::string, std::string> result;
        if (reply && reply->type == XCB_ATOM_STRING) {
            const std::string text(static_cast<const char*>(xcb_get_property_value(reply)),
                                   static_cast<std::size_t>(xcb_get_property_value_length(reply)));
            const auto nul = text.find('\0');
            result.first = text.substr(0, nul);
            if (nul != std::string::npos) result.second = text.substr(nul + 1, text.find('\0', nul + 1) - nul - 1);
        }
        std::free(reply);
        return result;
    }
    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return value;
    }
    std::vector<std::uint32_t> cardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
        std::vector<std::uint32_t> values;
        auto* reply = xcb_get_property_reply(c_, xcb_get_property(c_, 0, window, property, type, 0, 4096), nullptr);
        if (reply && reply->format == 32) {
            const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
            values.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return values;
    }

    xcb_connection_t* c_;
    xcb_window_t root_ = XCB_NONE;
};

// Every entry of a folder with its mode and, for files, its SHA-256: equal snapshots mean byte-identical trees.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const auto status = entry.symlink_status();
        std::string value = std::to_string(static_cast<unsigned>(status.permissions()));
        if (status.type() == fs::file_type::regular) {
            value += " " + platform::linux_::BundleManifest::sha256(entry.path()).value.value_or("?");
        }
        entries[fs::relative(entry.path(), folder).string()] = value;
    }
    return entries;
}

std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class SelfUpdateTest : public ::testing::Test {
public:
    void SetUp() override {
        for (const char* name : {"apps", "serve", "config", "run", "home"}) fs::create_directories(folder.path / name);
        fs::permissions(folder.path / "run", fs::perms::owner_all, fs::perm_options::replace);
        key = MinisignKey::generate(folder.path, "release");
        ASSERT_TRUE(key.ok) << "minisign -G -W failed";

        server = ChildProcess::spawn({"python3", PAVLUNE_RELEASE_TOOLS "/release_server.py", (folder.path / "serve").string()}, {});
        ASSERT_TRUE(server);
        auto port = server->readLine(10s);
        ASSERT_TRUE(port && port->rfind("port ", 0) == 0);
        base = "http://127.0.0.1:" + port->substr(5);

        ASSERT_TRUE(configure("1.0"));
        ASSERT_EQ(shell("cmake --install build-1.0 --prefix apps >/dev/null", folder.path), 0);
        ASSERT_TRUE(release("1.1", key, "serve", base));

        ASSERT_TRUE(session.start()) << session.error();
        keyboard = std::make_unique<XTestKeyboard>(session.display());
        ASSERT_TRUE(keyboard->isOpen());
        screen = std::make_unique<Screen>(session.display());
        trayer = ChildProcess::spawn({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                                      "--height", "24"},
                                     {{{"DISPLAY", session.display()}}});
        ASSERT_TRUE(trayer);
    }

    void TearDown() override {
        if (HasFailure()) std::fprintf(stderr, "pavlune's output:\n%s\n", transcript().c_str());
        if (pavlune) while (auto line = pavlune->readLine(std::chrono::milliseconds(100))) lines.push_back(*line);
        // Kept for reading after the run: out/update/<test>.log.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        writeText(PAVLUNE_SOURCE_DIR "/out/update/" + name + ".log", transcript());
        for (pid_t pid : extraInstances) {
            ::kill(pid, SIGTERM);
            waitUntil([&] { return !processAlive(pid); }, 10s);
            if (processAlive(pid)) ::kill(pid, SIGKILL);
        }
        pavlune.reset();
        trayer.reset();
        session.stop();
        server.reset();
        shell("chattr -i apps 2>/dev/null; chmod 755 apps", folder.path);
    }

    bool configure(const std::string& version) {
        return shell("cmake -S '" PAVLUNE_SOURCE_DIR "' -B build-" + version + " -G Ninja -DPAVLUNE_VERSION=" +
                         version + " -DPAVLUNE_PREBUILT_PROGRAM=" PAVLUNE_LOOPBACK_BINARY " >/dev/null",
                     folder.path) == 0;
    }
    // scripts/release.sh for `version` into `out` (under the served folder), signed with `with`.
    bool release(const std::string& version, const MinisignKey& with, const std::string& out, const std::string& baseUrl) {
        if (!fs::exists(folder.path / ("build-" + version)) && !configure(version)) return false;
        return shell("RELEASE_BASE_URL='" + baseUrl + "' '" PAVLUNE_SOURCE_DIR "/scripts/release.sh' build-" + version +
                         " '" + with.secretKey.string() + "' " + out + " >/dev/null",
                     folder.path) == 0;
    }
    // The release document the application finds, offering `tag` at `url`.
    void publish(const std::string& tag, const std::string& url) {
        writeText(folder.path / "serve/api/repos/tester/Pavlune/releases/latest",
                  R"({"tag_name": ")" + tag + R"(", "assets": [{"name": "Pavlune.zip", "browser_download_url": ")" +
                      url + R"("}]})");
    }
    void publishText(const std::string& text) { writeText(folder.path / "serve/api/repos/tester/Pavlune/releases/latest", text); }

    fs::path installed() const { return folder.path / "apps/Pavlune.app"; }

    void startPavlune(const std::string& timeout = "60") {
        ASSERT_TRUE(waitUntil([&] { return screen->trayHasOwner(); }, stepTimeout)) << "trayer took no tray";
        pavlune = ChildProcess::spawn(
            {"sh", "-c", "exec \"$0\" 2>&1", (installed() / "bin/pavlune").string()},
            {{{"DISPLAY", session.display()},
              {"XDG_CONFIG_HOME", (folder.path / "config").string()},
              {"XDG_RUNTIME_DIR", (folder.path / "run").string()},
              {"XDG_DATA_HOME", (folder.path / "home").string()},
              {"HOME", (folder.path / "home").string()},
              {"ASAN_OPTIONS", "detect_leaks=0"},
              {"QT_QPA_PLATFORM", "xcb"},
              {"PAVLUNE_TEST_UPDATE_API_URL", base + "/api"},
              {"PAVLUNE_TEST_UPDATE_OWNER", "tester"},
              {"PAVLUNE_TEST_UPDATE_PUBLIC_KEY", key.publicKey},
              {"PAVLUNE_TEST_UPDATE_TIMEOUT", timeout}}});
        ASSERT_TRUE(pavlune);
        firstPid = pavlune->pid();
        ASSERT_TRUE(waitForOutput(startedLine, 1, startupTimeout)) << transcript();
        // The silent check three seconds after launch finds no release yet; the menu check comes after it.
        ASSERT_TRUE(waitForRequest("/api/repos/tester/Pavlune/releases/latest", stepTimeout));
    }

    // Reads Pavlune's output until `fragment` has appeared `count` times in all.
    bool waitForOutput(const std::string& fragment, int count, std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            if (occurrences(fragment) >= count) return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            if (auto line = pavlune->readLine(std::min(left, std::chrono::milliseconds(200)))) lines.push_back(*line);
        }
    }
    int occurrences(const std::string& fragment) const {
        int n = 0;
        for (const auto& line : lines) n += line.find(fragment) != std::string::npos;
        return n;
    }
    std::string transcript() const {
        std::string text;
        for (const auto& line : lines) text += line + "\n";
        return text;
    }
    bool waitForRequest(const std::string& path, std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            auto line = server->readLine(500ms);
            if (line && line->find(" " + path + " ") != std::string::npos) return true;
        }
        return false;
    }

    // "Check for Updates..." from the tray menu: open it on the icon, go up past Quit and the separator, Return.
    void checkFromTrayMenu() {
        std::optional<std::pair<int, int>> icon;
        ASSERT_TRUE(waitUntil([&] { return (icon = screen->trayIcon("pavlune", "trayer")).has_value(); }, stepTimeout))
            << "no tray icon";
        ASSERT_TRUE(run({"xdotool", "mousemove", std::to_string(icon->first), std::to_string(icon->second), "click", "3"},
                        session.display()));
        ASSERT_TRUE(waitUntil([&] { return screen->popups("pavlune") > 0; }, stepTimeout)) << "the menu did not open";
        std::this_thread::sleep_for(200ms);
        for (const char* key : {"UP", "UP", "RTRN"}) {
            keyboard->tap(key);
            std::this_thread::sleep_for(150ms);
        }
        ASSERT_TRUE(waitUntil([&] { return screen->popups("pavlune") == 0; }, stepTimeout));
    }

    // Waits for the newest window of the first instance to settle, focuses it and presses Return (its default
    // button). A sheet that was just closed may still be listed for a moment, so the window must stay.
    void answerDialogWithReturn(const std::string& what) {
        xcb_window_t dialog = XCB_NONE;
        ASSERT_TRUE(waitUntil(
            [&] {
                auto windows = screen->windowsOf(firstPid);
                if (windows.empty()) return false;
                if (windows.back() != dialog) {
                    dialog = windows.back();
                    return false;
                }
                return true;
            },
            stepTimeout))
            << "no " << what << "\n" << transcript();
        ASSERT_TRUE(run({"xdotool", "windowactivate", "--sync", std::to_string(dialog)}, session.display()));
        keyboard->tap("RTRN");
        ASSERT_TRUE(waitUntil([&] {
            auto now = screen->windowsOf(firstPid);
            return std::find(now.begin(), now.end(), dialog) == now.end();
        }, stepTimeout)) << what << " did not close";
    }

    void screenshot(const std::string& name) {
        fs::create_directories(PAVLUNE_SOURCE_DIR "/out/update");
        run({"import", "-window", "root", PAVLUNE_SOURCE_DIR "/out/update/" + name + ".png"}, session.display());
    }

    TempFolder folder;
    MinisignKey key;
    std::unique_ptr<ChildProcess> server;
    std::string base;
    XSession session;
    std::unique_ptr<XTestKeyboard> keyboard;
    std::unique_ptr<Screen> screen;
    std::unique_ptr<ChildProcess> trayer;
    std::unique_ptr<ChildProcess> pavlune;
    pid_t firstPid = -1;
    std::vector<std::string> lines;
    std::vector<pid_t> extraInstances;
};

TEST_F(SelfUpdateTest, UpdateFromTheTrayMenuInstallsTheNewBundleAndTheNewInstanceTakesTheLock) {
    // Served slowly, so the progress sheet is up long enough to be seen.
    publishText("");
    startPavlune();
    publish("v1.1", base + "/slow/Pavlune-1.1.zip");
    checkFromTrayMenu();
    screenshot("offer");
    answerDialogWithReturn("update offer");
    std::vector<xcb_window_t> progress;
    EXPECT_TRUE(waitUntil([&] { return !(progress = screen->windowsOf(firstPid)).empty(); }, stepTimeout))
        << "no progress sheet";
    screenshot("progress");

    EXPECT_EQ(pavlune->waitForExit(stepTimeout), 0) << "the old instance did not end by itself";
    // The new instance writes to the same output; it starts once the old one has let go of the lock.
    ASSERT_TRUE(waitForOutput(startedLine, 2, startupTimeout)) << transcript();
    const std::string holder = readText(folder.path / "run/pavlune.lock");
    const pid_t next = static_cast<pid_t>(std::atoi(holder.c_str()));
    ASSERT_GT(next, 0);
    extraInstances.push_back(next);
    EXPECT_NE(next, firstPid);
    EXPECT_TRUE(processAlive(next));
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(next) + "/exe"), installed() / "bin/pavlune");
    const int probe = ::open((folder.path / "run/pavlune.lock").c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0) << "nobody holds the lock";
    ::close(probe);

    EXPECT_NE(readText(installed() / "Info.json").find("\"CFBundleShortVersionString\": \"1.1\""), std::string::npos);
    EXPECT_TRUE(fs::exists(installed() / "Signature/manifest.minisig"));
    EXPECT_EQ(listing(folder.path / "apps"), std::vector<std::string>{"Pavlune.app"}) << "working folder or backup left";
    EXPECT_EQ(occurrences(notInstalledLine), 0);
}

// Each way an update can go wrong: the installed bundle byte-identical, no working folder left, Pavlune running,
// and the failure alert shown (then dismissed with Return).
struct FailureCase {
    const char* name;
    // Makes the package and publishes the release; may change the world (and undo it in `restore`).
    std::function<void(SelfUpdateTest&)> prepare;
    bool offered = true;  // false: the release document itself is refused
    std::function<void(SelfUpdateTest&)> restore = nullptr;
};

struct FailureGroup {
    const char* name;
    std::vector<FailureCase> cases;
};

void PrintTo(const FailureGroup& group, std::ostream* out) { *out << group.name; }

class SelfUpdateFailureTest : public SelfUpdateTest, public ::testing::WithParamInterface<FailureGroup> {};

TEST_P(SelfUpdateFailureTest, LeavesTheInstalledBundleAndShowsTheFailureAlert) {
    publishText("");
    startPavlune("3");
    const auto before = snapshot(installed());
    for (const auto& c : GetParam().cases) {
        SCOPED_TRACE(c.name);
        c.prepare(*this);
        const int failuresBefore = occurrences(notInstalledLine);
        checkFromTrayMenu();
        if (c.offered) {
            answerDialogWithReturn("update offer");
            EXPECT_TRUE(waitForOutput(notInstalledLine, failuresBefore + 1, stepTimeout)) << transcript();
        }
        answerDialogWithReturn("failure alert");
        if (c.restore) c.restore(*this);
        EXPECT_EQ(snapshot(installed()), before);
        EXPECT_EQ(listing(folder.path / "apps"), std::vector<std::string>{"Pavlune.app"});
        EXPECT_FALSE(fs::exists("/tmp/pavlune-e2e-evil"));
        EXPECT_FALSE(fs::exists(folder.path / "pavlune-e2e-evil"));
        EXPECT_TRUE(processAlive(firstPid));
        if (HasFailure()) break;
    }
    EXPECT_EQ(occurrences(startedLine), 1) << "a second instance started";
}

// A package of 1.1 altered by tamper_package.py.
std::function<void(SelfUpdateTest&)> tampered(const std::string& action) {
    return [action](SelfUpdateTest& self) {
        ASSERT_EQ(shell("python3 '" PAVLUNE_RELEASE_TOOLS "/tamper_package.py' serve/Pavlune-1.1.zip serve/" + action +
                            ".zip " + action,
                        self.folder.path),
                  0);
        self.publish("v1.1", self.base + "/" + action + ".zip");
    };
}
std::function<void(SelfUpdateTest&)> servedAs(const std::string& path) {
    return [path](SelfUpdateTest& self) {
        self.publish("v1.1", self.base + path);
    };
}

INSTANTIATE_TEST_SUITE_P(
    Groups, SelfUpdateFailureTest,
    ::testing::Values(
        FailureGroup{"PackageContents",
                     {{"unsigned", tampered("unsigned")},
                      {"changedAfterSigning", tampered("change-file")},
                      {"extraFile", tampered("extra-file")},
                      {"symlinkOutside", tampered("symlink-outside")},
                      {"dotDotEntry", tampered("dotdot")},
                      {"absoluteEntry", tampered("absolute")}}},
        FailureGroup{"Signatures",
                     {{"signedWithAnotherKey",
                       [](SelfUpdateTest& self) {
                                              auto other = MinisignKey::generate(self.folder.path, "other");
                           ASSERT_TRUE(other.ok);
                           ASSERT_TRUE(self.release("1.1", other, "serve/other", self.base));
                           self.publish("v1.1", self.base + "/other/Pavlune-1.1.zip");
                       }},
                      {"signedDowngrade",
                       [](SelfUpdateTest& self) {
                                              ASSERT_TRUE(self.release("0.9", self.key, "serve/old", self.base));
                           self.publish("v1.1", self.base + "/old/Pavlune-0.9.zip");
                       }}}},
        FailureGroup{"Transport",
                     {{"truncatedDownload", servedAs("/truncated/Pavlune-1.1.zip")},
                      {"notFound", servedAs("/missing/Pavlune-1.1.zip")},
                      {"serverError", servedAs("/status/500/Pavlune-1.1.zip")},
                      {"htmlInsteadOfAPackage",
                       [](SelfUpdateTest& self) {
                                              writeText(self.folder.path / "serve/page.zip", "<html><body>Sign in</body></html>\n");
                           self.publish("v1.1", self.base + "/page.zip");
                       }},
                      {"htmlInsteadOfTheReleaseDocument",
                       [](SelfUpdateTest& self) {
                           self.publishText("<html><body>Rate limited</body></html>");
                       },
                       false},
                      {"redirectToPlainHttp", servedAs("/redirect-http/Pavlune-1.1.zip")},
                      {"stallsPastTheTimeout", servedAs("/stall/Pavlune-1.1.zip")}}},
        FailureGroup{"Limits",
                     {{"overTheCapAnnounced",
                       [](SelfUpdateTest& self) {
                                              ASSERT_EQ(shell("truncate -s 300M serve/big.zip", self.folder.path), 0);  // sparse
                           self.publish("v1.1", self.base + "/big.zip");
                       }},
                      {"overTheCapUnannounced", servedAs("/unsized/big.zip")},
                      {"bundleFolderNotWritable",
                       [](SelfUpdateTest& self) {
                                              // Root ignores modes; the immutable flag stops it too.
                           const std::string lock = ::geteuid() == 0 ? "chattr +i apps" : "chmod 555 apps";
                           ASSERT_EQ(shell(lock, self.folder.path), 0);
                           self.publish("v1.1", self.base + "/Pavlune-1.1.zip");
                       },
                       true,
                       [](SelfUpdateTest& self) {
                           shell("chattr -i apps 2>/dev/null; chmod 755 apps",
                                 self.folder.path);
                       }}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pavlune::test
