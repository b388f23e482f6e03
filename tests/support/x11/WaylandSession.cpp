// Readiness comes from the compositor itself: a command it runs at start (sway's `exec`, phoc's startup command)
// writes the environment it gives its clients, once its sockets (and sway's Xwayland) exist; sway's IPC socket
// then answers.
#include "support/x11/WaylandSession.h"

#include <sys/inotify.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>

namespace pavlune::test {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// sway refuses to run as root; the tests run as root and connect to the compositor from there.
constexpr const char* sessionUser = "65534";
// Spent separately on dbus-daemon's address and on the compositor's start, so start() can take
// about twice this before it gives up.
constexpr auto startTimeout = 30s;

// `replace` sets exactly these mode bits, whatever the umask left. Giving a file to another user
// takes root, and the ids must stay the same as sessionUser. False when either step fails.
bool ownBy(const fs::path& path, fs::perms perms) {
    std::error_code error;
    fs::permissions(path, perms, fs::perm_options::replace, error);
    return !error && ::chown(path.c_str(), 65534, 65534) == 0;
}

// Waits until `file` appears in its folder (written elsewhere and renamed in) or `alive` says no.
bool waitForFile(const fs::path& file, const std::function<bool()>& alive, Clock::time_point deadline) {
    // The watch exists before the first look at the file: one that arrives between that look and
    // poll() leaves an event behind, so poll() returns at once. IN_NONBLOCK lets the draining loop
    // below end when nothing is left to read instead of blocking there.
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0) return false;
    ::inotify_add_watch(watch, file.parent_path().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE | IN_CREATE);
    bool found = false;
    // The file is looked for first, so one that is already there counts even if the compositor has
    // since ended or the deadline has passed. The deadline can be overrun by one 100 ms tick.
    while (!(found = fs::exists(file)) && alive() && Clock::now() < deadline) {
        // The compositor's death is seen within this tick; the file's arrival at once.
        pollfd entry{watch, POLLIN, 0};
        ::poll(&entry, 1, 100);
        // What the events say does not matter, since exists() decides. They are read only to empty
        // the queue, or the next poll() would return immediately and the loop would spin.
        char events[4096];
        while (::read(watch, events, sizeof events) > 0) {
        }
    }
    ::close(watch);
    return found;
}

}  // namespace

// Order matters here: folders, then the bus, then the configuration, then the compositor, then
// what it reported. Failures that go through fail() stop whatever already runs and remove the
// folder, and the leading stop() does the same for an earlier run, so one object can be started
// again.
bool WaylandSession::start(const Options& options) {
    stop();
    error_.clear();
    // mkdtemp() writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/pavlune-wayland-XXXXXX";
    if (!::mkdtemp(pattern)) return fail("cannot create a private folder");
    folder_ = pattern;
    runtimeFolder_ = folder_ / "run";
    for (const char* sub : {"run", "home", "config", "data", "out"}) fs::create_directories(folder_ / sub);
    // mkdtemp() leaves the folder open to its creator alone; the compositor's user must be able to
    // enter it to read its configuration. "run", "home" and "out" go to that user with no access
    // for others, as it writes there. "config" and "data" stay with the user the tests run as.
    if (!ownBy(folder_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec) ||
        !ownBy(runtimeFolder_, fs::perms::owner_all) || !ownBy(folder_ / "home", fs::perms::owner_all) ||
        !ownBy(folder_ / "out", fs::perms::owner_all)) {
        return fail("cannot hand the private folder to the compositor's user");
    }

    // Holds three lines in a fixed order: Wayland display, X display, sway's socket. An unset
    // variable still gives its line, so under phoc, which runs without Xwayland, the second and
    // third are empty and the first keeps its place. The text is written under another name and
    // moved, so whoever sees the file sees all of it.
    const fs::path environmentFile = folder_ / "out" / "environment";
    // The compositor runs this once its sockets exist, and it tells what it gives its clients.
    const std::string tellEnvironment = "printf \"%s\\n%s\\n%s\\n\" \"$WAYLAND_DISPLAY\" \"$DISPLAY\" \"$SWAYSOCK\" > " +
                                        environmentFile.string() + ".new && mv " + environmentFile.string() +
                                        ".new " + environmentFile.string();
    const bool sway = options.compositor == Compositor::sway;
    const bool phoc = options.compositor == Compositor::phoc;
    const bool kwin = options.compositor == Compositor::kwin;
    if (options.sessionBus || kwin) {
        // --nofork keeps the daemon as the child held in bus_, so stop() can end it.
        // --print-address=1 puts the address on standard output, where readLine() takes it.
        bus_ = ChildProcess::spawn({"dbus-daemon", "--session", "--nofork", "--nosyslog", "--print-address=1"});
        if (!bus_) return fail("dbus-daemon cannot be started");
        auto address = bus_->readLine(startTimeout);
        if (!address || address->empty()) return fail("dbus-daemon did not report its address");
        busAddress_ = *address;
    }
    const fs::path config = folder_ / (phoc ? "phoc.ini" : "sway.config");
    const fs::path startup = folder_ / "startup.sh";
    {
        // The stream lives in a block of its own so that the text is flushed and the file closed
        // before the compositor is started.
        std::ofstream out(config);
        if (kwin) {
            // `exec` puts the sleep in the shell's place, so no shell lingers. The number is the
            // largest 32-bit signed count of seconds, about 68 years.
            std::ofstream(startup) << tellEnvironment << "\nexec sleep 2147483647\n";
        } else if (!sway) {
            out << "[core]\nxwayland=false\n[output:HEADLESS-1]\nmode=" << options.resolution
                << "\nscale=" << options.scale << "\n";
            // phoc and cage end when their startup command does.
            std::ofstream(startup) << tellEnvironment << "\nexec sleep 2147483647\n";
            // Readable by all because the unprivileged user reads it; no execute bit is needed,
            // since it is handed to /bin/sh.
            fs::permissions(startup, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                         fs::perms::others_read);
        } else {
            // The command sits in single quotes for `sh -c`, so tellEnvironment may contain double
            // quotes but no single ones. `force` starts Xwayland at once rather than at the first
            // X client.
            out << "output HEADLESS-1 resolution " << options.resolution << " scale " << options.scale << "\n"
                << "xwayland force\n"
                << "exec sh -c '" << tellEnvironment << "'\n";
            for (const auto& line : options.configLines) out << line << "\n";
        }
    }
    fs::permissions(config, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read);

    ChildProcess::Environment environment{
        {"XDG_RUNTIME_DIR", runtimeFolder_.string()},
        {"HOME", (folder_ / "home").string()},
        {"XDG_CONFIG_HOME", (folder_ / "config").string()},
        {"WLR_BACKENDS", "headless"},
        {"WLR_RENDERER", "pixman"},
        {"WLR_LIBINPUT_NO_DEVICES", "1"},
        {"DISPLAY", std::nullopt},
        {"WAYLAND_DISPLAY", std::nullopt},
        {"SWAYSOCK", std::nullopt},
        {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
        // phoc reads its key bindings through GSettings: the defaults, and nothing written anywhere.
        {"GSETTINGS_BACKEND", "memory"},
    };
    // It ends with the test even when the test is killed: an orphaned sway holds an X display number for good.
    // A process group of its own lets stop() end what it leaves behind (wlroots runs Xwayland through a fork of
    // sway, which outlives sway when no X client ever connected).
    std::vector<std::string> command{"setsid", "setpriv", std::string("--reuid=") + sessionUser,
                                     std::string("--regid=") + sessionUser, "--clear-groups", "--pdeathsig", "KILL"};
    // This branch replaces the command built above instead of extending it, which drops the change
    // of user but keeps setsid and the death signal. stop() needs setsid: it takes the
    // compositor's pid as the id of the process group.
    if (kwin) {
        // The installed binary carries a file capability, which this sandbox refuses to start; a copy without it
        // runs the same. KWin runs as the tests do (root), on the session bus the test started.
        const fs::path copy = folder_ / "kwin_wayland";
        std::error_code copied;
        fs::copy_file("/usr/bin/kwin_wayland", copy, copied);
        if (copied) return fail("kwin_wayland cannot be copied: " + copied.message());
        // "1280x800" has its 'x' at index 4, which gives "1280" and, from index 5, "800".
        const auto [width, height] = [&] {
            const auto x = options.resolution.find('x');
            return std::pair(options.resolution.substr(0, x), options.resolution.substr(x + 1));
        }();
        // The last argument is the whole startup command in one string. The socket's fixed name
        // cannot clash with another session's, as it lies in this session's own runtime folder.
        command = {"setsid", "setpriv", "--pdeathsig", "KILL", copy.string(), "--virtual", "--no-lockscreen",
                   "--socket", "wayland-kwin", "--width", width, "--height", height, "--scale",
                   std::to_string(options.scale), "/bin/sh " + startup.string()};
        // Added after the general list, which already names DBUS_SESSION_BUS_ADDRESS and
        // WLR_BACKENDS, so the later entry for a name has to be the one that counts.
        environment.insert(environment.end(), {{"QT_QPA_PLATFORM", "offscreen"},
                                               // the fake input the test keyboard types with
                                               {"KWIN_WAYLAND_NO_PERMISSION_CHECKS", "1"},
                                               {"DBUS_SESSION_BUS_ADDRESS", busAddress_},
                                               {"XDG_DATA_HOME", (folder_ / "data").string()},
                                               {"WLR_BACKENDS", std::nullopt}});
    } else if (phoc) {
        command.insert(command.end(), {"phoc", "-C", config.string(), "-E", "/bin/sh " + startup.string()});
    } else if (sway) {
        command.insert(command.end(), {"sway", "-c", config.string()});
    } else {
        // cage takes the program and its arguments as separate words after "--", where phoc's -E
        // takes one string.
        command.insert(command.end(), {"cage", "--", "/bin/sh", startup.string()});
    }
    const std::string name = kwin ? "kwin_wayland" : phoc ? "phoc" : sway ? "sway" : "cage";
    compositor_ = ChildProcess::spawn(
        command, {environment, false, kwin ? ChildProcess::Errors::merge : ChildProcess::Errors::separate});
    if (!compositor_) return fail(name + " cannot be started");
    const auto deadline = Clock::now() + startTimeout;
    // A wait status means the process has ended, which stops the wait early. It is asked again
    // below to tell an early end from a timeout.
    if (!waitForFile(environmentFile, [this] { return !compositor_->waitStatus(); }, deadline)) {
        return fail(compositor_->waitStatus() ? name + " ended while starting" : name + " did not start in time");
    }
    // Read in the order the printf above writes them.
    std::ifstream in(environmentFile);
    std::getline(in, waylandDisplay_);
    std::getline(in, xDisplay_);
    std::getline(in, ipcSocket_);
    if (waylandDisplay_.empty()) return fail(name + " gave its clients no Wayland socket");
    if (sway && ipcSocket_.empty()) return fail("sway gave its clients no IPC socket");
    // Needs ipcSocket_, set just above. message() gives an empty string when swaymsg fails to run
    // or to finish, which lacks the key as well and so counts as no answer.
    if (sway && message({"-t", "get_version"}).find("\"variant\"") == std::string::npos) {
        return fail("sway's IPC socket does not answer");
    }
    return true;
}

// WAYLAND_DISPLAY is a bare socket name that clients look up in XDG_RUNTIME_DIR, so the two belong
// together. Values the session lacks become nullopt rather than empty strings.
ChildProcess::Environment WaylandSession::environment() const {
    return {
        {"WAYLAND_DISPLAY", waylandDisplay_},
        {"SWAYSOCK", ipcSocket_.empty() ? std::nullopt : std::optional<std::string>(ipcSocket_)},
        {"DISPLAY", xDisplay_.empty() ? std::nullopt : std::optional<std::string>(xDisplay_)},
        {"XDG_RUNTIME_DIR", runtimeFolder_.string()},
        {"XDG_SESSION_TYPE", "wayland"},
        {"HOME", (folder_ / "home").string()},
        {"XDG_CONFIG_HOME", (folder_ / "config").string()},
        {"XDG_DATA_HOME", (folder_ / "data").string()},
        {"DBUS_SESSION_BUS_ADDRESS", busAddress_.empty() ? std::nullopt : std::optional<std::string>(busAddress_)},
    };
}

// The caller's variables follow the session's, so a test can name one again to change it.
std::unique_ptr<ChildProcess> WaylandSession::spawn(const std::vector<std::string>& argv,
                                                 ChildProcess::Options options) const {
    auto environment = this->environment();
    environment.insert(environment.end(), options.environment.begin(), options.environment.end());
    options.environment = std::move(environment);
    return ChildProcess::spawn(argv, options);
}

// Only puts the change of user in front of the command; the environment still comes from spawn().
std::unique_ptr<ChildProcess> WaylandSession::spawnAsSessionUser(const std::vector<std::string>& argv,
                                                              ChildProcess::Options options) const {
    std::vector<std::string> command{"setpriv", std::string("--reuid=") + sessionUser,
                                     std::string("--regid=") + sessionUser, "--clear-groups"};
    command.insert(command.end(), argv.begin(), argv.end());
    return spawn(command, std::move(options));
}

// Empty when swaymsg cannot be started or has not ended after ten seconds. Its exit status is not
// examined, so its error text comes back like any other output.
std::string WaylandSession::message(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv{"swaymsg", "-s", ipcSocket_};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto process = ChildProcess::spawn(argv, {{}, false, ChildProcess::Errors::merge});
    if (!process || !process->waitForExit(10s)) return {};
    return process->transcript();
}

// Each name has its own file, overwritten on a repeat. The temporary stream closes at the end of
// its statement, so KWin finds the full source when it is told to load it.
bool WaylandSession::loadKWinScript(const std::string& name, const std::string& source) const {
    const fs::path file = folder_ / ("test-" + name + ".js");
    std::ofstream(file) << source;
    auto call = [&](std::vector<std::string> arguments) {
        std::vector<std::string> argv{"gdbus", "call", "--session", "-d", "org.kde.KWin", "-o", "/Scripting", "-m"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        auto process = spawn(argv, {{}, false, ChildProcess::Errors::merge});
        // No exit within ten seconds compares unequal to 0 too, so a timeout counts as a failure.
        if (!process || process->waitForExit(10s) != 0) return std::string("failed");
        return process->transcript();
    };
    // The result is ignored: on a first load there is nothing to unload. Without this step KWin
    // would refuse a name it already has.
    call({"org.kde.kwin.Scripting.unloadScript", name});
    const std::string loaded = call({"org.kde.kwin.Scripting.loadScript", file.string(), name});
    // gdbus prints the returned script number as a tuple, and -1 is KWin's refusal.
    if (loaded == "failed" || loaded.find("(-1,)") != std::string::npos) return false;
    return call({"org.kde.kwin.Scripting.start"}) != "failed";
}

// The compositor's output is collected before stop() destroys the process object that holds it.
// stop() leaves error_ alone, so the message outlives the cleanup. Returns false so that start()
// can return it directly.
bool WaylandSession::fail(const std::string& what) {
    error_ = what;
    if (compositor_) {
        std::string said = compositor_->errorTranscript() + compositor_->transcript();
        // Keeps the end, where the cause of a failure tends to be: of 2000 bytes the first 500 go.
        if (said.size() > 1500) said = "…" + said.substr(said.size() - 1500);
        if (!said.empty()) error_ += ": " + said;
    }
    stop();
    return false;
}

// May be called at any time, also twice or before start(). The compositor goes before the bus it
// may be using, and the folder last, once its users have been stopped. The pid is taken before the
// process is stopped, as it names the group whose leftovers are then killed.
void WaylandSession::stop() {
    if (compositor_) {
        const pid_t group = compositor_->pid();
        compositor_->stop();
        ::kill(-group, SIGKILL);
    }
    compositor_.reset();
    bus_.reset();
    busAddress_.clear();
    waylandDisplay_.clear();
    xDisplay_.clear();
    ipcSocket_.clear();
    if (!folder_.empty()) {
        // An error in removal is dropped, since the destructor also comes through here and must
        // not throw.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
        folder_.clear();
    }
}

}  // namespace pavlune::test
