// Private folders for the application and an inotify wait on what it stores.
#include "support/x11/PavluneApp.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <fstream>

namespace pavlune::test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Builds a throwaway folder tree under /tmp, points a child process's environment at it and waits
// on the preference files written there. The folder path is the one piece of shared state: the
// constructor sets it, the other methods derive their paths from it, and the destructor deletes
// the tree. It stays empty when mkdtemp fails, so isReady() has to hold before anything else is
// called. waitForMruHead() combines the waiting of waitUntilStored() with the reading of
// storedMruOrder().
PavluneApp::PavluneApp() {
    char pattern[] = "/tmp/pavlune-app-XXXXXX";
    if (!::mkdtemp(pattern)) return;
    folder_ = pattern;
    for (const char* sub : {"config", "run", "data/applications", "home"}) fs::create_directories(folder_ / sub);
    // XDG wants the runtime folder open to its owner alone; replace drops the group and other bits
    // the umask let through.
    fs::permissions(folder_ / "run", fs::perms::owner_all, fs::perm_options::replace);
}

PavluneApp::~PavluneApp() {
    if (folder_.empty()) return;
    // With an error code, a failed removal cannot throw out of the destructor, which would end the
    // test program.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

ChildProcess::Environment PavluneApp::environment(const std::optional<std::string>& display) const {
    ChildProcess::Environment environment{
        {"DISPLAY", display},
        {"XDG_CONFIG_HOME", (folder_ / "config").string()},
        {"XDG_RUNTIME_DIR", (folder_ / "run").string()},
        {"XDG_DATA_HOME", (folder_ / "data").string()},
        {"XDG_DATA_DIRS", (folder_ / "data").string()},
        {"HOME", (folder_ / "home").string()},
        {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
        // Qt's own allocations at exit are not the application's leaks.
        {"ASAN_OPTIONS", "detect_leaks=0"},
    };
    // An X11 test runs the X11 backend whatever session the test itself runs in.
    environment.emplace_back("WAYLAND_DISPLAY", std::nullopt);
    environment.emplace_back("XDG_SESSION_TYPE", std::nullopt);
    if (display) environment.emplace_back("QT_QPA_PLATFORM", "xcb");
    return environment;
}

std::unique_ptr<ChildProcess> PavluneApp::start(const std::optional<std::string>& display,
                                                const std::vector<std::string>& argv,
                                                const ChildProcess::Environment& changes) const {
    auto environment = this->environment(display);
    environment.insert(environment.end(), changes.begin(), changes.end());
    return ChildProcess::spawn(argv, {environment, false, ChildProcess::Errors::merge});
}

bool PavluneApp::waitUntilStored(const std::function<bool()>& condition, std::chrono::milliseconds timeout) const {
    // Non-blocking, so that the draining loop below ends once the queue is empty.
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    // Without inotify the condition is checked once, with no waiting.
    if (watch < 0) return condition();
    // The preferences folder may not exist yet: its parent's news says when it appears.
    ::inotify_add_watch(watch, (folder_ / "config").c_str(), IN_CREATE | IN_MOVED_TO);
    bool watchingFolder = false;
    const auto deadline = Clock::now() + timeout;
    bool held = false;
    for (;;) {
        if (!watchingFolder) {
            // Tried again each round until the folder exists. The watch is set before the
            // condition is checked, so a write between the two leaves an event queued and poll
            // returns at once.
            watchingFolder = ::inotify_add_watch(watch, preferencesFolder().c_str(),
                                                 IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE) >= 0;
        }
        if ((held = condition())) break;
        // Rounded up: 0.4 ms left becomes 1, not 0, so the wait does not end early. A timeout of
        // zero still gets one check.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        pollfd fd{watch, POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(left));
        char events[4096];
        // The events' content does not matter, but left unread they would make every later poll
        // return at once.
        while (::read(watch, events, sizeof events) > 0) {
        }
    }
    ::close(watch);
    return held;
}

std::vector<std::string> PavluneApp::storedMruOrder(const std::string& domain) const {
    std::ifstream in(preferencesFolder() / (domain + ".json"));
    std::stringstream text;
    text << in.rdbuf();
    // Without exceptions, a missing or half-written file parses to a discarded value, which is no
    // object and gives an empty list.
    auto json = nlohmann::json::parse(text.str(), nullptr, false);
    std::vector<std::string> keys;
    if (json.is_object() && json.contains("appMruOrder") && json["appMruOrder"].is_array()) {
        for (const auto& key : json["appMruOrder"]) {
            if (key.is_string()) keys.push_back(key.get<std::string>());
        }
    }
    return keys;
}

bool PavluneApp::waitForMruHead(const std::string& domain, const std::string& name,
                                std::chrono::milliseconds timeout) const {
    return waitUntilStored(
        [&] {
            auto keys = storedMruOrder(domain);
            return !keys.empty() && keys.front() == "unknown:" + name;
        },
        timeout);
}

}  // namespace pavlune::test
