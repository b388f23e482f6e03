// A private headless Wayland compositor for end-to-end tests: sway (with Xwayland), phoc (a second wlroots
// compositor, with no IPC of its own) or cage, run as an unprivileged user (sway refuses root) in a runtime folder of its
// own; or KWin (`kwin_wayland --virtual`) on a session bus of its own; and the programs a test starts on it.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/x11/ChildProcess.h"

namespace pavlune::test {

class WaylandSession {
public:
    // cage: a kiosk compositor with neither layer shell nor foreign-toplevel, for what Pavlune cannot serve.
    enum class Compositor { sway, phoc, cage, kwin };
    struct Options {
        // Lines added to sway's configuration, after the harness's own (a user's binding, say).
        std::vector<std::string> configLines;
        std::string resolution = "1280x800";
        int scale = 1;
        // A private session bus (dbus-daemon run by the test) that environment() names; none by default. KWin
        // always has one: its scripting and shortcuts are there.
        bool sessionBus = false;
        Compositor compositor = Compositor::sway;
    };

    WaylandSession() = default;
    ~WaylandSession() { stop(); }
    WaylandSession(const WaylandSession&) = delete;
    WaylandSession& operator=(const WaylandSession&) = delete;

    // Ready when this returns: the compositor has told its environment (Wayland socket; under sway also Xwayland's
    // display, and the IPC socket, which then answers). False with `error` set, naming what failed and what the
    // compositor said.
    bool start(const Options& options);
    bool start() { return start(Options{}); }

    const std::string& error() const { return error_; }
    // wayland-N in runtime(); ":N" of Xwayland; sway's IPC socket's path (empty elsewhere).
    const std::string& waylandDisplay() const { return waylandDisplay_; }
    const std::string& xDisplay() const { return xDisplay_; }
    const std::string& ipcSocket() const { return ipcSocket_; }
    // The private session bus's address; empty without one.
    const std::string& busAddress() const { return busAddress_; }
    const std::filesystem::path& runtime() const { return runtimeFolder_; }
    const std::filesystem::path& folder() const { return folder_; }
    // WAYLAND_DISPLAY, SWAYSOCK (sway only), DISPLAY (Xwayland), XDG_RUNTIME_DIR, a private HOME and XDG folders, and the
    // private session bus or none.
    ChildProcess::Environment environment() const;
    // Starts a program (as root, as the tests run) on this compositor with environment() and the options' own.
    std::unique_ptr<ChildProcess> spawn(const std::vector<std::string>& argv, ChildProcess::Options options = {}) const;
    // The same as the compositor's own user, as the session's X clients must be: Xwayland lets in that user alone.
    std::unique_ptr<ChildProcess> spawnAsSessionUser(const std::vector<std::string>& argv,
                                                     ChildProcess::Options options = {}) const;
    // sway's own `swaymsg` for a command; its output. For fixtures only: the product speaks IPC itself.
    std::string message(const std::vector<std::string>& arguments) const;
    // The compositor itself: under KWin its standard error joins its output, where its scripts print.
    const ChildProcess* compositor() const { return compositor_.get(); }
    // KWin: loads and runs a script of the test's (`name` replaces an earlier one of that name); false when KWin
    // would not. Through KWin's own scripting service, with gdbus.
    bool loadKWinScript(const std::string& name, const std::string& source) const;

    void stop();

private:
    bool fail(const std::string& what);

    std::filesystem::path folder_;
    std::filesystem::path runtimeFolder_;
    std::unique_ptr<ChildProcess> compositor_;
    std::unique_ptr<ChildProcess> bus_;
    std::string busAddress_;
    std::string waylandDisplay_;
    std::string xDisplay_;
    std::string ipcSocket_;
    std::string error_;
};

}  // namespace pavlune::test
