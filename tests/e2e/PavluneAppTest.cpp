// The whole application under Xvfb and openbox: real clients, the real binary, driven through XTEST.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/ChildProcess.h"
#include "e2e/XSession.h"
#include "e2e/XTestKeyboard.h"

extern char** environ;

namespace pavlune::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A sanitised Qt application starts slowly on a loaded machine; everything else is quick.
constexpr auto startupTimeout = 60s;
constexpr auto stepTimeout = 15s;
constexpr const char* startedLine = "[Pavlune] 起動完了";

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (condition()) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A process whose standard output and error go to one file, so that its exit status and log stay readable.
class LoggedProcess {
public:
    using Environment = std::map<std::string, std::optional<std::string>>;  // nothing: removed

    static std::unique_ptr<LoggedProcess> spawn(const std::vector<std::string>& argv, const Environment& changes,
                                                const fs::path& logFile) {
        std::map<std::string, std::string> env;
        for (char** entry = environ; *entry; ++entry) {
            std::string text = *entry;
            auto equals = text.find('=');
            if (equals != std::string::npos) env[text.substr(0, equals)] = text.substr(equals + 1);
        }
        for (const auto& [name, value] : changes) {
            if (value) {
                env[name] = *value;
            } else {
                env.erase(name);
            }
        }
        std::vector<std::string> envText;
        for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
        std::vector<char*> envp, args;
        for (auto& text : envText) envp.push_back(text.data());
        envp.push_back(nullptr);
        std::vector<std::string> argvCopy = argv;
        for (auto& text : argvCopy) args.push_back(text.data());
        args.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        pid_t pid = 0;
        const int error = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0) return nullptr;
        return std::unique_ptr<LoggedProcess>(new LoggedProcess(pid, logFile));
    }

    ~LoggedProcess() { stop(); }
    LoggedProcess(const LoggedProcess&) = delete;
    LoggedProcess& operator=(const LoggedProcess&) = delete;

    pid_t pid() const { return pid_; }
    std::string output() const { return readFile(logFile_); }
    // Log lines carry a time stamp in front; the text must end the line.
    bool hasLine(const std::string& line) const {
        std::istringstream lines(output());
        for (std::string each; std::getline(lines, each);) {
            if (each.size() >= line.size() && each.compare(each.size() - line.size(), line.size(), line) == 0) {
                return true;
            }
        }
        return false;
    }
    bool waitForLine(const std::string& line, std::chrono::milliseconds timeout) const {
        return waitUntil([&] { return hasLine(line); }, timeout);
    }
    bool running() {
        reap(WNOHANG);
        return !status_;
    }
    // The exit status once it has ended by itself in time; nothing for a signal or a timeout.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout) {
        waitUntil([&] { return !running(); }, timeout);
        if (!status_ || !WIFEXITED(*status_)) return std::nullopt;
        return WEXITSTATUS(*status_);
    }
    void stop() {
        if (!running()) return;
        ::kill(pid_, SIGTERM);
        if (waitUntil([&] { return !running(); }, 5s)) return;
        ::kill(pid_, SIGKILL);
        reap(0);
    }

private:
    LoggedProcess(pid_t pid, fs::path logFile) : pid_(pid), logFile_(std::move(logFile)) {}
    void reap(int options) {
        if (status_) return;
        int status = 0;
        if (::waitpid(pid_, &status, options) == pid_) status_ = status;
    }

    pid_t pid_;
    fs::path logFile_;
    std::optional<int> status_;
};

// Reads the display the way a pager would: the active window, the managed clients, window states.
class DisplayProbe {
public:
    explicit DisplayProbe(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
        if (!xcb_connection_has_error(c_)) root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }
    ~DisplayProbe() { xcb_disconnect(c_); }
    bool isOpen() const { return root_ != XCB_NONE; }

    std::optional<xcb_window_t> activeWindow() {
        auto values = cardinals(root_, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
        if (values.empty() || values[0] == XCB_NONE) return std::nullopt;
        return values[0];
    }
    std::vector<std::uint32_t> clientList() { return cardinals(root_, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW); }
    // Bottom to top.
    std::vector<std::uint32_t> stacking() {
        return cardinals(root_, atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW);
    }
    std::optional<xcb_window_t> topmost() {
        auto list = stacking();
        if (list.empty()) return std::nullopt;
        return list.back();
    }
    // The window holding the keyboard focus (a frame of the manager's, or the client itself).
    xcb_window_t inputFocus() {
        auto* reply = xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
        const xcb_window_t focus = reply ? reply->focus : XCB_NONE;
        std::free(reply);
        return focus;
    }
    // Whether `window` is `ancestor` or lies inside it.
    bool isInside(xcb_window_t window, xcb_window_t ancestor) {
        for (int depth = 0; window != XCB_NONE && depth < 16; ++depth) {
            if (window == ancestor) return true;
            auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr);
            if (!tree) return false;
            window = tree->parent == root_ ? XCB_NONE : tree->parent;
            std::free(tree);
        }
        return false;
    }
    // The managed window whose WM_CLASS class is `klass`.
    std::optional<xcb_window_t> managedWindowOfClass(const std::string& klass) {
        for (auto window : clientList()) {
            auto* reply = xcb_get_property_reply(
                c_, xcb_get_property(c_, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64), nullptr);
            std::string value;
            if (reply) {
                value.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                             static_cast<std::size_t>(xcb_get_property_value_length(reply)));
            }
            std::free(reply);
            const auto nul = value.find('\0');
            if (nul != std::string::npos && value.compare(nul + 1, klass.size() + 1, klass + '\0') == 0) return window;
        }
        return std::nullopt;
    }
    bool isManaged(xcb_window_t window) {
        auto list = clientList();
        return std::find(list.begin(), list.end(), window) != list.end();
    }
    // ICCCM WM_STATE: 1 normal, 3 iconic.
    std::optional<std::uint32_t> wmState(xcb_window_t window) {
        const xcb_atom_t state = atom("WM_STATE");
        auto values = cardinals(window, state, state);
        if (values.empty()) return std::nullopt;
        return values[0];
    }
    bool isIconic(xcb_window_t window) { return wmState(window) == 3u; }

    // The mapped override-redirect top-level windows of process `pid`: the switcher panel while it shows.
    std::vector<xcb_window_t> mappedPopupsOf(pid_t pid) {
        std::vector<xcb_window_t> found;
        auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr);
        if (!tree) return found;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        const int count = xcb_query_tree_children_length(tree);
        for (int i = 0; i < count; ++i) {
            auto* attributes =
                xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, children[i]), nullptr);
            const bool popup = attributes && attributes->override_redirect &&
                               attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
            if (!popup) continue;
            auto owner = cardinals(children[i], atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
            if (!owner.empty() && owner[0] == static_cast<std::uint32_t>(pid)) found.push_back(children[i]);
        }
        std::free(tree);
        return found;
    }

    // Asks the window manager to activate `window`, as a pager does.
    void requestActivation(xcb_window_t window) {
        xcb_client_message_event_t m{};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = window;
        m.type = atom("_NET_ACTIVE_WINDOW");
        m.data.data32[0] = 2;
        m.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&m));
        xcb_flush(c_);
    }

private:
    xcb_atom_t atom(const char* name) {
        auto found = atoms_.find(name);
        if (found != atoms_.end()) return found->second;
        auto* reply = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        atoms_[name] = value;
        return value;
    }
    std::vector<std::uint32_t> cardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
        std::vector<std::uint32_t> values;
        auto* reply =
            xcb_get_property_reply(c_, xcb_get_property(c_, 0, window, property, type, 0, 4096), nullptr);
        if (reply && reply->format == 32) {
            const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
            values.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return values;
    }

    xcb_connection_t* c_;
    xcb_window_t root_ = XCB_NONE;
    std::map<std::string, xcb_atom_t> atoms_;
};

struct Client {
    std::unique_ptr<ChildProcess> process;
    std::vector<xcb_window_t> windows;
};

class PavluneAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(session.start()) << session.error();
        keyboard = std::make_unique<XTestKeyboard>(session.display());
        ASSERT_TRUE(keyboard->isOpen());
        probe = std::make_unique<DisplayProbe>(session.display());
        ASSERT_TRUE(probe->isOpen());
        char pattern[] = "/tmp/pavlune-app-test.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        home = pattern;
        for (const char* folder : {"config", "run", "data/applications", "home"}) fs::create_directories(home / folder);
        fs::permissions(home / "run", fs::perms::owner_all, fs::perm_options::replace);
    }

    void TearDown() override {
        if (HasFailure() && pavlune) std::fprintf(stderr, "pavlune's log:\n%s\n", pavlune->output().c_str());
        pavlune.reset();
        clients.clear();
        session.stop();
        std::error_code ignored;
        fs::remove_all(home, ignored);
    }

    // The application's world: this display, empty configuration and data folders of its own.
    LoggedProcess::Environment environment() const {
        return {{"DISPLAY", session.display()},
                {"XDG_CONFIG_HOME", (home / "config").string()},
                {"XDG_RUNTIME_DIR", (home / "run").string()},
                {"XDG_DATA_HOME", (home / "data").string()},
                {"XDG_DATA_DIRS", (home / "data").string()},
                {"HOME", (home / "home").string()},
                {"ASAN_OPTIONS", "detect_leaks=0"},
                {"QT_QPA_PLATFORM", "xcb"}};
    }

    // Starts a test client of class `klass` and waits until the window manager manages its windows and,
    // unless it starts minimised, has focused it.
    Client& startClient(const std::string& klass, std::vector<std::string> extra = {}) {
        std::vector<std::string> argv{PAVLUNE_X11_TEST_CLIENT, "--class", "pavlune" + klass + "," + klass};
        const bool iconic = std::find(extra.begin(), extra.end(), "--iconic") != extra.end();
        argv.insert(argv.end(), extra.begin(), extra.end());
        Client client;
        client.process = ChildProcess::spawn(argv, {{{"DISPLAY", session.display()}}, true});
        EXPECT_TRUE(client.process);
        if (client.process) {
            auto ready = client.process->readLine(stepTimeout);
            EXPECT_TRUE(ready && ready->rfind("ready", 0) == 0) << klass;
            if (ready) {
                std::istringstream words(ready->substr(5));
                for (std::uint32_t window; words >> window;) client.windows.push_back(window);
            }
        }
        EXPECT_FALSE(client.windows.empty()) << klass;
        if (!client.windows.empty()) {
            const xcb_window_t window = client.windows.front();
            EXPECT_TRUE(waitUntil([&] { return probe->isManaged(window); }, stepTimeout)) << klass;
            if (!iconic) {
                // The manager focuses the newest window; a client of several windows has any of them active.
                const auto& windows = client.windows;
                EXPECT_TRUE(waitUntil(
                    [&] {
                        return std::find(windows.begin(), windows.end(), probe->activeWindow()) != windows.end();
                    },
                    stepTimeout))
                    << klass;
            }
        }
        auto& stored = clients[klass];
        stored = std::make_unique<Client>(std::move(client));
        return *stored;
    }
    Client& client(const std::string& klass) { return *clients.at(klass); }
    xcb_window_t windowOf(const std::string& klass) { return client(klass).windows.front(); }

    void startPavlune() {
        pavlune = LoggedProcess::spawn({PAVLUNE_BINARY}, environment(), home / "pavlune.log");
        ASSERT_TRUE(pavlune);
        ASSERT_TRUE(pavlune->waitForLine(startedLine, startupTimeout)) << pavlune->output();
    }

    bool waitForActive(xcb_window_t window) {
        return waitUntil([&] { return probe->activeWindow() == window; }, stepTimeout);
    }
    bool panelShown() { return !probe->mappedPopupsOf(pavlune->pid()).empty(); }
    bool waitForPanel(bool shown) {
        return waitUntil([&] { return panelShown() == shown; }, stepTimeout);
    }

    // The stored recent-use list as the application last wrote it.
    std::vector<std::string> storedMruOrder() {
        const fs::path folder = home / "config" / "pavlune";
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error)) {
            if (entry.path().extension() != ".json") continue;
            auto json = nlohmann::json::parse(readFile(entry.path()), nullptr, false);
            if (json.is_object() && json.contains("appMruOrder") && json["appMruOrder"].is_array()) {
                std::vector<std::string> keys;
                for (const auto& key : json["appMruOrder"]) {
                    if (key.is_string()) keys.push_back(key.get<std::string>());
                }
                return keys;
            }
        }
        return {};
    }
    bool waitForMruHead(const std::string& key) {
        return waitUntil(
            [&] {
                auto keys = storedMruOrder();
                return !keys.empty() && keys.front() == key;
            },
            stepTimeout);
    }

    // Holds Super, taps Tab and waits for the panel.
    void openSwitcher() {
        keyboard->press("LWIN");
        keyboard->tap("TAB");
        ASSERT_TRUE(waitForPanel(true)) << "the panel did not appear";
    }
    void releaseSwitcher() {
        keyboard->release("LWIN");
        ASSERT_TRUE(waitForPanel(false)) << "the panel did not go away";
    }
    // Super-Tab, `tabs` more Tabs, release.
    void switchWithTabs(int tabs) {
        openSwitcher();
        for (int i = 0; i < tabs; ++i) keyboard->tap("TAB");
        releaseSwitcher();
    }
    // Super-Tab, then the digit key (1 to 9, 0 as 10) while Super is still held.
    void switchWithDigit(int digit) {
        openSwitcher();
        keyboard->tap("AE" + std::string(digit < 10 ? "0" : "") + std::to_string(digit));
        EXPECT_TRUE(waitForPanel(false)) << "a digit should dismiss the panel at once";
        keyboard->release("LWIN");
    }

    XSession session;
    std::unique_ptr<XTestKeyboard> keyboard;
    std::unique_ptr<DisplayProbe> probe;
    fs::path home;
    std::map<std::string, std::unique_ptr<Client>> clients;
    std::unique_ptr<LoggedProcess> pavlune;

};


// With nothing stored yet the panel lists the frontmost application, then the others by name; every activation
// moves its key to the front of the stored list. Each step's expectation follows from the steps before it.
TEST_F(PavluneAppTest, SwitchingFollowsRecentUseAndStoresIt) {
    // Charlie has a desktop entry, so its key is the entry's id and name rather than "unknown".
    std::ofstream(home / "data/applications/pavlune-charlie.desktop")
        << "[Desktop Entry]\nType=Application\nName=Charlie Editor\nExec=true\nStartupWMClass=Charlie\n";
    for (const char* name : {"Alpha", "Bravo", "Charlie", "Delta"}) startClient(name);
    startPavlune();

    enum class Gesture { tabs, digit, escape };
    struct Step {
        const char* what;
        Gesture gesture;
        int count;
        const char* activated;
        const char* storedKey;
    };
    const Step steps[] = {
        // Shown as Delta (frontmost), Alpha, Bravo, Charlie; Super-Tab selects the second entry.
        {"Super-Tab selects the entry after the frontmost", Gesture::tabs, 0, "Alpha", "unknown:Alpha"},
        // Alpha (frontmost), then Bravo, Charlie Editor, Delta by name.
        {"each Tab moves one further", Gesture::tabs, 1, "Charlie", "pavlune-charlie.desktop:Charlie Editor"},
        // Charlie, Alpha, Bravo, Delta.
        {"a digit activates that entry at once", Gesture::digit, 4, "Delta", "unknown:Delta"},
        {"Escape activates nothing", Gesture::escape, 0, "Delta", "unknown:Delta"},
        // Delta, Charlie, Alpha, Bravo.
        {"recent use orders the rest", Gesture::tabs, 2, "Bravo", "unknown:Bravo"},
        // Bravo, Delta, Charlie, Alpha: Tab past the end wraps to the start.
        {"Tab wraps", Gesture::tabs, 4, "Delta", "unknown:Delta"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        switch (step.gesture) {
            case Gesture::tabs:
                openSwitcher();
                ASSERT_EQ(probe->mappedPopupsOf(pavlune->pid()).size(), 1u);
                for (int i = 0; i < step.count; ++i) keyboard->tap("TAB");
                releaseSwitcher();
                break;
            case Gesture::digit:
                switchWithDigit(step.count);
                break;
            case Gesture::escape: {
                openSwitcher();
                keyboard->tap("ESC");
                EXPECT_TRUE(waitForPanel(false)) << "Escape should dismiss the panel";
                keyboard->release("LWIN");
                break;
            }
        }
        EXPECT_TRUE(waitForActive(windowOf(step.activated))) << "expected " << step.activated << " active";
        EXPECT_TRUE(waitForMruHead(step.storedKey)) << "expected " << step.storedKey << " stored first";
        EXPECT_TRUE(pavlune->running());
    }
}

// Q sends the selected application a close request and drops it from the open panel; the selection stays
// at its position, so releasing Super activates the entry that moved up.
TEST_F(PavluneAppTest, QuitClosesTheSelectedApplicationWhileThePanelStays) {
    for (const char* name : {"Alpha", "Bravo", "Charlie"}) startClient(name);
    startPavlune();
    const xcb_window_t alpha = windowOf("Alpha");

    openSwitcher();  // Charlie, Alpha (selected), Bravo
    keyboard->tap("AD01");
    EXPECT_TRUE(client("Alpha").process->waitForLine("closing", stepTimeout)) << "Alpha got no close request";
    EXPECT_TRUE(waitUntil([&] { return !probe->isManaged(alpha); }, stepTimeout));
    EXPECT_TRUE(panelShown()) << "the panel should stay up after Q";
    EXPECT_TRUE(client("Bravo").process && client("Charlie").process);
    releaseSwitcher();
    EXPECT_TRUE(waitForActive(windowOf("Bravo")));
}

// An application whose standard windows are all minimised gets one back when it is activated; one that
// still shows a window is only activated, its minimised windows left alone.
enum class RestoreStart { iconic, minimisedLater, oneOfTwoMinimised };
struct RestoreCase {
    const char* what;
    RestoreStart start;
};

// Each case on a desktop of its own: a second switcher in the same session would find the hotkey taken.
class PavluneRestoreTest : public PavluneAppTest, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(PavluneRestoreTest, ActivationRestoresOnlyFullyMinimisedApplications) {
    const RestoreCase& c = GetParam();
    std::vector<std::string> extra;
    if (c.start == RestoreStart::iconic) extra = {"--iconic"};
    if (c.start == RestoreStart::oneOfTwoMinimised) extra = {"--window", "normal", "--window", "normal"};
    Client& alpha = startClient("Alpha", extra);
    ASSERT_FALSE(alpha.windows.empty());
    const xcb_window_t minimised = alpha.windows.back();
    if (c.start != RestoreStart::iconic) {
        ASSERT_TRUE(alpha.process->writeLine("minimize " + std::to_string(alpha.windows.size() - 1)));
    }
    ASSERT_TRUE(waitUntil([&] { return probe->isIconic(minimised); }, stepTimeout));
    startClient("Bravo");
    startPavlune();

    switchWithTabs(0);  // Bravo, Alpha (selected)
    const xcb_window_t expectedActive = alpha.windows.front();
    EXPECT_TRUE(waitForActive(expectedActive));
    if (c.start == RestoreStart::oneOfTwoMinimised) {
        EXPECT_FALSE(probe->isIconic(alpha.windows.front()));
        // Give a wrong restore the time a right one takes before looking: wait for the stored key.
        EXPECT_TRUE(waitForMruHead("unknown:Alpha"));
        EXPECT_TRUE(probe->isIconic(minimised)) << "a visible application's minimised window was restored";
    } else {
        EXPECT_TRUE(waitUntil([&] { return !probe->isIconic(minimised); }, stepTimeout));
    }
}

INSTANTIATE_TEST_SUITE_P(Starts, PavluneRestoreTest,
                         ::testing::Values(RestoreCase{"startedMinimised", RestoreStart::iconic},
                                           RestoreCase{"minimisedAfterMapping", RestoreStart::minimisedLater},
                                           RestoreCase{"oneOfTwoWindowsMinimised", RestoreStart::oneOfTwoMinimised}),
                         [](const ::testing::TestParamInfo<RestoreCase>& info) { return std::string(info.param.what); });

// The list is read afresh at every show: a client that quit is gone, a new one is there.
TEST_F(PavluneAppTest, EachShowListsTheClientsRunningThen) {
    for (const char* name : {"Alpha", "Bravo", "Charlie"}) startClient(name);
    startPavlune();

    switchWithDigit(3);  // Charlie, Alpha, Bravo
    ASSERT_TRUE(waitForActive(windowOf("Bravo")));
    ASSERT_TRUE(waitForMruHead("unknown:Bravo"));

    const xcb_window_t alpha = windowOf("Alpha");
    ASSERT_TRUE(client("Alpha").process->writeLine("quit"));
    ASSERT_TRUE(waitUntil([&] { return !probe->isManaged(alpha); }, stepTimeout));
    startClient("Zulu");
    // Activations made elsewhere (here the window manager focusing a new window) are recorded too.
    ASSERT_TRUE(waitForMruHead("unknown:Zulu"));

    // Zulu, Bravo, Charlie; with Alpha still listed the third entry would be Alpha.
    switchWithDigit(3);
    EXPECT_TRUE(waitForActive(windowOf("Charlie")));
    ASSERT_TRUE(waitForMruHead("unknown:Charlie"));
    // Charlie, Zulu, Bravo.
    switchWithDigit(2);
    EXPECT_TRUE(waitForActive(windowOf("Zulu")));
}

// A client of another machine names no process here: it is listed at every show, not dropped as dead.
TEST_F(PavluneAppTest, AnotherMachinesClientIsListedAtEveryShow) {
    startClient("Alpha");
    // It announces its own machine's pid, which names no process here.
    startClient("Remote", {"--machine", "faraway.example.org", "--pid", "2147483000"});
    startPavlune();

    const char* expected[] = {"Alpha", "Remote", "Alpha"};
    for (const char* name : expected) {
        SCOPED_TRACE(name);
        switchWithTabs(0);  // the other one of the two
        EXPECT_TRUE(waitForActive(windowOf(name)));
        EXPECT_TRUE(waitForMruHead(std::string("unknown:") + name));
    }
}

// An application whose windows take no keyboard input (xeyes, xclock) is raised but the window manager leaves the
// focus where it was. Switching to it still makes it the most recent and frontmost, so that Super-Tab goes back
// and forth between it and the other application; the focus is never forced onto it.
struct NoInputCase {
    const char* what;
    std::vector<std::string> argv;  // empty: the test client with --no-input
    const char* klass;
};

void PrintTo(const NoInputCase& c, std::ostream* out) { *out << c.what; }

class PavluneNoInputTest : public PavluneAppTest, public ::testing::WithParamInterface<NoInputCase> {};

TEST_P(PavluneNoInputTest, SuperTabTogglesBetweenItAndTheFocusedApplication) {
    const NoInputCase& c = GetParam();
    startClient("Alpha");
    const xcb_window_t alpha = windowOf("Alpha");
    std::vector<std::string> argv = c.argv;
    if (argv.empty()) argv = {PAVLUNE_X11_TEST_CLIENT, "--class", std::string("pavlune") + c.klass + "," + c.klass, "--no-input"};
    auto process = ChildProcess::spawn(argv, {{{"DISPLAY", session.display()}}, true});
    ASSERT_TRUE(process);
    std::optional<xcb_window_t> found;
    ASSERT_TRUE(waitUntil([&] { return (found = probe->managedWindowOfClass(c.klass)).has_value(); }, stepTimeout));
    const xcb_window_t eyes = *found;
    ASSERT_TRUE(waitUntil([&] { return probe->topmost() == eyes; }, stepTimeout));
    ASSERT_EQ(probe->activeWindow(), alpha) << "the window manager focused a window that takes no input";
    startPavlune();

    const std::string eyesKey = std::string("unknown:") + c.klass;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        const bool toEyes = round % 2 == 0;
        switchWithTabs(0);
        EXPECT_TRUE(waitForMruHead(toEyes ? eyesKey : "unknown:Alpha"));
        EXPECT_TRUE(waitUntil([&] { return probe->topmost() == (toEyes ? eyes : alpha); }, stepTimeout));
        EXPECT_EQ(probe->activeWindow(), alpha);
        EXPECT_TRUE(probe->isInside(probe->inputFocus(), alpha)) << "the focus left the application that had it";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Clients, PavluneNoInputTest,
    ::testing::Values(NoInputCase{"testClient", {}, "Eyes"}, NoInputCase{"xeyes", {"/usr/bin/xeyes"}, "XEyes"}),
    [](const ::testing::TestParamInfo<NoInputCase>& info) { return std::string(info.param.what); });

// A window manager that binds Super-Tab itself: the tap cannot start, says why, and the application stays.
TEST_F(PavluneAppTest, SuperTabTakenByAnotherClientIsReportedAndTheAppKeepsRunning) {
    startClient("Alpha");
    auto grabber = ChildProcess::spawn({PAVLUNE_E2E_KEYGRABBER, "key", std::to_string(keyboard->keycode("TAB")),
                                        std::to_string(keyboard->keymap().switcherMask())},
                                       {{{"DISPLAY", session.display()}}, true});
    ASSERT_TRUE(grabber && grabber->waitForLine("grabbed", stepTimeout));
    startPavlune();

    EXPECT_TRUE(pavlune->waitForLine("CGEventTapの開始に失敗。アクセシビリティ権限を確認してください。", stepTimeout));
    EXPECT_TRUE(pavlune->hasLine("[Pavlune][TAP] Super+Tab is already grabbed by another X client"));
    keyboard->press("LWIN");
    keyboard->tap("TAB");
    keyboard->release("LWIN");
    EXPECT_FALSE(waitUntil([&] { return panelShown(); }, 1s));
    EXPECT_TRUE(pavlune->running());
}

TEST_F(PavluneAppTest, ASecondInstanceExitsWithStatusOne) {
    startPavlune();
    auto second = LoggedProcess::spawn({PAVLUNE_BINARY}, environment(), home / "second.log");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->waitForExit(startupTimeout), 1);
    EXPECT_NE(second->output().find("already running (pid " + std::to_string(pavlune->pid()) + ")"),
              std::string::npos)
        << second->output();
    EXPECT_TRUE(pavlune->running());
}

// The login switch needs no display: with none set it still answers, in one line.
TEST(PavluneCommandLineTest, LoginStatusWithoutDisplayPrintsOneLineAndReportsNotRegistered) {
    char pattern[] = "/tmp/pavlune-login-test.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path home = pattern;
    fs::create_directories(home / "config");
    auto process = LoggedProcess::spawn({PAVLUNE_BINARY, "--login", "status"},
                                        {{"DISPLAY", std::nullopt},
                                         {"WAYLAND_DISPLAY", std::nullopt},
                                         {"XDG_CONFIG_HOME", (home / "config").string()},
                                         {"HOME", home.string()},
                                         {"ASAN_OPTIONS", "detect_leaks=0"}},
                                        home / "output");
    ASSERT_TRUE(process);
    EXPECT_EQ(process->waitForExit(startupTimeout), 1);
    const std::string output = process->output();
    EXPECT_FALSE(output.empty());
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    std::error_code ignored;
    fs::remove_all(home, ignored);
}

}  // namespace
}  // namespace pavlune::test
