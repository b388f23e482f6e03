// A private X display for end-to-end tests: Xvfb on a display it picks itself, a window manager chosen by name,
// optionally a compositor, and the programs a test starts on it.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/x11/ChildProcess.h"
#include "support/x11/XProbe.h"

namespace pavlune::test {

enum class WindowManager { none, openbox, xfwm4, mutter, kwin, i3 };

// "openbox", "xfwm4", "mutter", "kwin", "i3", "none".
std::string_view nameOf(WindowManager manager);
std::optional<WindowManager> windowManagerNamed(std::string_view name);
// Every real manager the harness can start, for suites that run on each.
const std::vector<WindowManager>& allWindowManagers();

class XSession {
public:
    struct Options {
        WindowManager windowManager = WindowManager::openbox;
        // Adds a compositing manager (picom; xfwm4, mutter and kwin composite themselves), ready once it owns
        // _NET_WM_CM_S0.
        bool compositor = false;
        std::string screen = "1280x800x24";
        // A private session bus (dbus-daemon with the system's service folders, so xfconfd and dconf-service are
        // started on demand): the managers then keep their settings where gsettings and xfconf-query reach them.
        bool sessionBus = false;
        // Programs run to their end, in order, before the manager starts (on the bus when there is one): the
        // settings a user would have changed, as the user would change them. Each must exit with status 0.
        std::vector<std::vector<std::string>> beforeManager;
        // Two monitors side by side, as RandR reports them: the primary 1024 × 768 one at the left and a narrow
        // 640 × 480 one at its right. Xvfb has one output only, so the server is then Xorg with the dummy driver
        // (`screen` is not used).
        bool twoMonitors = false;
    };
    // Where the two monitors are, in root coordinates.
    static constexpr Rect leftMonitor{0, 0, 1024, 768};
    static constexpr Rect rightMonitor{1024, 0, 640, 480};

    XSession() = default;
    ~XSession() { stop(); }
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // Starts the server (kept across its last client leaving: -noreset), then the window manager, each ready when
    // this returns: the manager has managed and released a probe window of ours. False with `error` set, naming
    // what failed and what the failing program said.
    bool start(const Options& options);
    bool start(bool withWindowManager = true);

    // ":N" of the running server.
    const std::string& display() const { return display_; }
    const std::string& error() const { return error_; }
    // The private session bus's address; empty without one.
    const std::string& busAddress() const { return busAddress_; }
    WindowManager windowManager() const { return options_.windowManager; }
    // A private folder for everything started here: home, config, data, cache, run.
    const std::filesystem::path& folder() const { return folder_; }
    // DISPLAY plus a private HOME and XDG folders, and the private session bus or none.
    ChildProcess::Environment environment() const;
    // Starts a program on this display with environment(), then the options' own variables on top.
    std::unique_ptr<ChildProcess> spawn(const std::vector<std::string>& argv,
                                        ChildProcess::Options options = {}) const;

    // Stops what start() started, newest first.
    void stop();
    // Ends the X server alone, as when the display goes away under its clients.
    void stopServer();

private:
    bool startServer();
    bool startBus();
    bool runBeforeManager();
    bool startWindowManager();
    bool startCompositor();
    bool fail(const std::string& what, const ChildProcess* process);
    bool startDummyServer();

    Options options_;
    std::filesystem::path folder_;
    std::unique_ptr<ChildProcess> server_;
    std::unique_ptr<ChildProcess> bus_;
    std::string busAddress_;
    std::unique_ptr<ChildProcess> windowManager_;
    std::unique_ptr<ChildProcess> compositor_;
    std::string display_;
    std::string error_;
};

}  // namespace pavlune::test
