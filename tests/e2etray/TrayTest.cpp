// Pavlune itself on a private display with an XEmbed tray host: the icon docks, its menu opens and quitting is clean.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/ChildProcess.h"
#include "e2e/XSession.h"

namespace pavlune::test {
namespace {

using namespace std::chrono_literals;

// A program whose standard output and error arrive as one stream of lines and whose exit status is kept.
class Program {
public:
    Program(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment) {
        int pipeEnds[2];
        if (pipe2(pipeEnds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
        for (const auto& extra : extraEnvironment) {
            const std::string name = extra.substr(0, extra.find('=') + 1);
            std::erase_if(environment, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
            environment.push_back(extra);
        }
        std::vector<std::string> args = argv;
        std::vector<char*> argp, envp;
        for (auto& arg : args) argp.push_back(arg.data());
        argp.push_back(nullptr);
        for (auto& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        if (posix_spawnp(&pid_, argp[0], &actions, nullptr, argp.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(pipeEnds[1]);
        output_ = pipeEnds[0];
    }
    ~Program() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0) close(output_);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool started() const { return pid_ > 0; }
    // Everything it wrote so far, for failure messages.
    const std::string& transcript() const { return transcript_; }

    // Reads until a line containing `text` arrives; false on timeout or end of output.
    bool waitForLineContaining(const std::string& text, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            if (auto found = transcript_.find(text, scanned_); found != std::string::npos) {
                scanned_ = transcript_.find('\n', found);
                if (scanned_ == std::string::npos) scanned_ = transcript_.size();
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !readSome(left)) return false;
        }
    }

    // The exit status once it ends on its own; nothing on timeout or on death by a signal.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            readSome(20ms);
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                while (readSome(0ms)) {
                }
                if (WIFEXITED(status)) return WEXITSTATUS(status);
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

private:
    bool readSome(std::chrono::milliseconds timeout) {
        if (output_ < 0) return false;
        pollfd fd{output_, POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(timeout.count())) <= 0) return false;
        char chunk[4096];
        const ssize_t got = read(output_, chunk, sizeof chunk);
        if (got <= 0) return false;
        transcript_.append(chunk, static_cast<std::size_t>(got));
        return true;
    }

    pid_t pid_ = -1;
    int output_ = -1;
    std::string transcript_;
    std::size_t scanned_ = 0;
};

// Runs a short command (xdotool) to its end.
bool run(const std::vector<std::string>& argv, const std::string& display) {
    Program program(argv, {"DISPLAY=" + display});
    return program.started() && program.waitForExit(10s) == 0;
}

struct Rect {
    int x, y, width, height;
};

// Read-only view of the display: window classes, ancestry and geometry.
class Display {
public:
    explicit Display(const std::string& name) : connection_(xcb_connect(name.c_str(), nullptr)) {
        if (!xcb_connection_has_error(connection_))
            root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }
    ~Display() { xcb_disconnect(connection_); }
    bool ok() const { return root_ != XCB_WINDOW_NONE; }

    bool trayHasOwner() {
        const xcb_atom_t atom = internAtom("_NET_SYSTEM_TRAY_S0");
        auto* reply = xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, atom), nullptr);
        const bool owned = reply && reply->owner != XCB_WINDOW_NONE;
        std::free(reply);
        return owned;
    }

    // The first window of class `instance` that sits inside a window of class `hostClass`.
    std::optional<xcb_window_t> embeddedWindow(const std::string& instance, const std::string& hostClass) {
        for (xcb_window_t window : descendants(root_)) {
            if (wmClass(window).first != instance) continue;
            for (xcb_window_t up = parent(window); up != XCB_WINDOW_NONE && up != root_; up = parent(up)) {
                if (wmClass(up).second == hostClass) return window;
            }
        }
        return std::nullopt;
    }

    // Viewable override-redirect top-level windows of class `instance` (popup menus).
    std::vector<Rect> popups(const std::string& instance) {
        std::vector<Rect> result;
        for (xcb_window_t window : children(root_)) {
            auto* attributes = xcb_get_window_attributes_reply(
                connection_, xcb_get_window_attributes(connection_, window), nullptr);
            const bool popup = attributes && attributes->override_redirect &&
                               attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
            if (popup && wmClass(window).first == instance) {
                if (auto rect = rootGeometry(window)) result.push_back(*rect);
            }
        }
        return result;
    }

    std::optional<Rect> rootGeometry(xcb_window_t window) {
        auto* geometry = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
        if (!geometry) return std::nullopt;
        Rect rect{0, 0, geometry->width, geometry->height};
        std::free(geometry);
        auto* moved = xcb_translate_coordinates_reply(
            connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0), nullptr);
        if (!moved) return std::nullopt;
        rect.x = moved->dst_x;
        rect.y = moved->dst_y;
        std::free(moved);
        return rect;
    }

private:
    xcb_atom_t internAtom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return atom;
    }

    std::vector<xcb_window_t> children(xcb_window_t window) {
        std::vector<xcb_window_t> result;
        auto* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr);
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
        auto* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr);
        const xcb_window_t result = tree ? tree->parent : xcb_window_t{XCB_WINDOW_NONE};
        std::free(tree);
        return result;
    }

    // WM_CLASS as (instance, class); empty strings when unset.
    std::pair<std::string, std::string> wmClass(xcb_window_t window) {
        auto* reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr);
        std::pair<std::string, std::string> result;
        if (reply && reply->type == XCB_ATOM_STRING) {
            const char* value = static_cast<const char*>(xcb_get_property_value(reply));
            const std::string text(value, static_cast<std::size_t>(xcb_get_property_value_length(reply)));
            const auto nul = text.find('\0');
            result.first = text.substr(0, nul);
            if (nul != std::string::npos) result.second = text.substr(nul + 1, text.find('\0', nul + 1) - nul - 1);
        }
        std::free(reply);
        return result;
    }

    xcb_connection_t* connection_;
    xcb_window_t root_ = XCB_WINDOW_NONE;
};

template <typename Check>
bool eventually(Check check, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!check()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

struct QuitWay {
    const char* name;
    std::vector<std::string> keys;  // xdotool key names pressed with the menu open
};

void PrintTo(const QuitWay& way, std::ostream* out) { *out << way.name; }

class TrayTest : public ::testing::TestWithParam<QuitWay> {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/pavlune-tray.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home_ = pattern;
        std::filesystem::create_directories(home_ / "config");
        std::filesystem::create_directories(home_ / "run");
        std::filesystem::permissions(home_ / "run", std::filesystem::perms::owner_all);
        ASSERT_TRUE(session_.start()) << session_.error();
        trayer_ = ChildProcess::spawn({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                                       "--height", "24"},
                                      {{{"DISPLAY", session_.display()}}});
        ASSERT_TRUE(trayer_) << "trayer cannot be started";
    }
    void TearDown() override {
        pavlune_.reset();
        if (trayer_) trayer_->stop();
        session_.stop();
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }

    void startPavlune() {
        pavlune_ = std::make_unique<Program>(
            std::vector<std::string>{PAVLUNE_BINARY},
            std::vector<std::string>{"DISPLAY=" + session_.display(), "XDG_CONFIG_HOME=" + (home_ / "config").string(),
                                     "XDG_RUNTIME_DIR=" + (home_ / "run").string(), "ASAN_OPTIONS=detect_leaks=0",
                                     "QT_QPA_PLATFORM=xcb"});
        ASSERT_TRUE(pavlune_->started());
        ASSERT_TRUE(pavlune_->waitForLineContaining("[Pavlune] 起動完了", 30s)) << pavlune_->transcript();
    }

    std::filesystem::path home_;
    XSession session_;
    std::unique_ptr<ChildProcess> trayer_;
    std::unique_ptr<Program> pavlune_;
};

TEST_P(TrayTest, IconDocksMenuOpensAndQuitStopsTheKeySourceFirst) {
    Display display(session_.display());
    ASSERT_TRUE(display.ok());
    ASSERT_TRUE(eventually([&] { return display.trayHasOwner(); }, 10s)) << "trayer never took the tray selection";
    startPavlune();

    std::optional<xcb_window_t> icon;
    ASSERT_TRUE(eventually([&] { return (icon = display.embeddedWindow("pavlune", "trayer")).has_value(); }, 10s))
        << "no window of Pavlune was embedded in the tray\n" << pavlune_->transcript();
    auto iconRect = display.rootGeometry(*icon);
    ASSERT_TRUE(iconRect);
    EXPECT_GE(iconRect->width, 16);
    EXPECT_GE(iconRect->height, 16);

    // The tray icon opens its menu on the secondary button.
    ASSERT_TRUE(run({"xdotool", "mousemove", std::to_string(iconRect->x + iconRect->width / 2),
                     std::to_string(iconRect->y + iconRect->height / 2), "sleep", "0.2", "click", "3"},
                    session_.display()));
    std::vector<Rect> menus;
    ASSERT_TRUE(eventually([&] { return !(menus = display.popups("pavlune")).empty(); }, 10s))
        << "the tray menu did not open";
    ASSERT_EQ(menus.size(), 1u);
    // Four entries and a separator: taller than three rows, far shorter than a screen. The titles and their
    // order are checked against the menu model in the tray adapter's own tests.
    EXPECT_GT(menus[0].height, 4 * 16);
    EXPECT_LT(menus[0].height, 5 * 40);
    EXPECT_GT(menus[0].width, 100);
    EXPECT_FALSE(pavlune_->waitForLineContaining("CGEventTap停止", 0ms)) << "stopped before anything was chosen";

    std::vector<std::string> keys{"xdotool", "key", "--delay", "150"};
    keys.insert(keys.end(), GetParam().keys.begin(), GetParam().keys.end());
    ASSERT_TRUE(run(keys, session_.display()));
    EXPECT_TRUE(pavlune_->waitForLineContaining("CGEventTap停止", 15s)) << pavlune_->transcript();
    EXPECT_EQ(pavlune_->waitForExit(15s), 0) << pavlune_->transcript();
}

INSTANTIATE_TEST_SUITE_P(QuitFromTheMenu, TrayTest,
                         ::testing::Values(QuitWay{"ArrowToLastItem", {"Up", "Return"}},
                                           QuitWay{"KeyEquivalent", {"ctrl+q"}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pavlune::test
