// Readiness comes from the programs themselves: Xvfb writes its display number once it accepts clients
// (-displayfd), a window manager is ready once it has managed a window of ours, a compositor once it owns
// the compositing selection.
#include "support/x11/XSession.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>

#include "support/x11/XProbe.h"

namespace pavlune::test {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A window manager under a sanitised, loaded test run can take its time.
constexpr auto startTimeout = 30s;

// One row ties a manager to its name, and both lookups below walk the table from the top. A new
// enumerator needs a row here: without one nameOf() answers "?" and windowManagerNamed() cannot
// find it.
struct ManagerEntry {
    WindowManager manager;
    std::string_view name;
};
constexpr ManagerEntry managers[] = {{WindowManager::none, "none"},     {WindowManager::openbox, "openbox"},
                                     {WindowManager::xfwm4, "xfwm4"},   {WindowManager::mutter, "mutter"},
                                     {WindowManager::kwin, "kwin"},     {WindowManager::i3, "i3"}};

// The time left, cut to whole milliseconds and never negative: 0.9 ms left gives 0, and so does a
// deadline already past.
std::chrono::milliseconds until(Clock::time_point deadline) {
    return std::max(0ms, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}

// What the program said on standard error, last lines first in mind: the reason it failed is usually there.
std::string lastWords(const ChildProcess& process) {
    std::string said = process.errorTranscript() + process.transcript();
    constexpr std::size_t keep = 1500;
    // The cut drops the front, since programs tend to state the fatal error last: of 4000 bytes
    // the final 1500 stay, behind an ellipsis.
    if (said.size() > keep) said = "…" + said.substr(said.size() - keep);
    std::string result;
    // The status is the raw value from wait, so the macros must tell an exit from a signal before
    // either number is read. Exit code 1 with the output "no screen" gives " (exit status 1): no
    // screen".
    if (auto status = process.waitStatus()) {
        result = WIFEXITED(*status) ? " (exit status " + std::to_string(WEXITSTATUS(*status)) + ")"
                                    : " (ended by signal " + std::to_string(WTERMSIG(*status)) + ")";
    }
    return result + (said.empty() ? "" : ": " + said);
}

}  // namespace

std::string_view nameOf(WindowManager manager) {
    for (const auto& entry : managers) {
        if (entry.manager == manager) return entry.name;
    }
    return "?";
}

std::optional<WindowManager> windowManagerNamed(std::string_view name) {
    for (const auto& entry : managers) {
        if (entry.name == name) return entry.manager;
    }
    // The match is exact, so "Openbox" ends here. "none" has a row of its own, which lets a caller
    // tell an unknown name from a wish for no manager.
    return std::nullopt;
}

const std::vector<WindowManager>& allWindowManagers() {
    // Listed by hand, not derived from the table above, so a new manager must be added in both
    // places. The static is built on the first call and the returned reference stays valid
    // afterwards.
    static const std::vector<WindowManager> all{WindowManager::openbox, WindowManager::xfwm4, WindowManager::mutter,
                                                WindowManager::kwin, WindowManager::i3};
    return all;
}

bool XSession::start(bool withWindowManager) {
    Options options;
    options.windowManager = withWindowManager ? WindowManager::openbox : WindowManager::none;
    return start(options);
}

// The order matters. The folder comes first because environment() and the generated configs point
// into it; the server sets display_, which later programs need; the bus address must be known
// before the beforeManager programs run. Each step that fails has already gone through fail(), so
// everything started so far is stopped by then.
bool XSession::start(const Options& options) {
    options_ = options;
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/pavlune-x-XXXXXX";
    if (!::mkdtemp(pattern)) return fail("cannot create a private folder", nullptr);
    folder_ = pattern;
    for (const char* sub : {"home", "config", "data", "cache", "run"}) std::filesystem::create_directories(folder_ / sub);
    // The XDG rules want the runtime folder open to its owner alone. create_directories follows
    // the umask, so the mode is replaced outright, not added to.
    std::filesystem::permissions(folder_ / "run", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    if (!startServer()) return false;
    if (options_.sessionBus && !startBus()) return false;
    if (!runBeforeManager()) return false;
    if (options_.windowManager != WindowManager::none && !startWindowManager()) return false;
    if (options_.compositor && !startCompositor()) return false;
    return true;
}

ChildProcess::Environment XSession::environment() const {
    // Members are read at call time: a program spawned before display_ or busAddress_ is set does
    // not learn of them. Without a bus the last entry is nullopt, not an empty string.
    return {{"DISPLAY", display_},
            {"HOME", (folder_ / "home").string()},
            {"XDG_CONFIG_HOME", (folder_ / "config").string()},
            {"XDG_DATA_HOME", (folder_ / "data").string()},
            {"XDG_CACHE_HOME", (folder_ / "cache").string()},
            {"XDG_RUNTIME_DIR", (folder_ / "run").string()},
            {"DBUS_SESSION_BUS_ADDRESS", busAddress_.empty() ? std::nullopt : std::optional(busAddress_)}};
}

std::unique_ptr<ChildProcess> XSession::spawn(const std::vector<std::string>& argv,
                                              ChildProcess::Options options) const {
    // The options' variables are appended after the common ones, which is how they end up on top.
    // The explicit this-> is needed because the local variable hides the method of the same name.
    auto environment = this->environment();
    environment.insert(environment.end(), options.environment.begin(), options.environment.end());
    options.environment = std::move(environment);
    return ChildProcess::spawn(argv, options);
}

bool XSession::startServer() {
    if (options_.twoMonitors) return startDummyServer();
    // Uses ChildProcess::spawn directly, since there is no display yet for environment() to name.
    // Descriptor 1 is standard output, so the display number arrives as the first line that
    // readLine() returns.
    server_ = ChildProcess::spawn({"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0",
                                   options_.screen},
                                  {{}, false, ChildProcess::Errors::separate});
    if (!server_) return fail("Xvfb cannot be started", nullptr);
    auto number = server_->readLine(startTimeout);
    // No line and an empty line both count as failure, as either would leave a useless ":" for a
    // display. A reported "5" becomes ":5".
    if (!number || number->empty()) return fail("Xvfb did not report a display", server_.get());
    display_ = ":" + *number;
    return true;
}

bool XSession::startDummyServer() {
    const auto config = folder_ / "xorg-dummy.conf";
    // The virtual screen must hold both monitors side by side: 1024 + 640 = 1664 wide and 768, the
    // taller one, high. These numbers go with leftMonitor and rightMonitor in the header. The
    // temporary stream closes at the end of the statement, so the file is complete before Xorg
    // reads it.
    std::ofstream(config) << "Section \"Device\"\n  Identifier \"dummy\"\n  Driver \"dummy\"\n  VideoRam 64000\nEndSection\n"
                             "Section \"Screen\"\n  Identifier \"screen\"\n  Device \"dummy\"\n  DefaultDepth 24\n"
                             "  SubSection \"Display\"\n    Depth 24\n    Virtual 1664 768\n  EndSubSection\nEndSection\n"
                             "Section \"ServerFlags\"\n  Option \"AutoAddDevices\" \"false\"\nEndSection\n";
    // Here -noreset also matters during start-up: the first xrandr is the only client, and the
    // server would otherwise reset when it exits, before the second one runs.
    server_ = ChildProcess::spawn({"Xorg", "-displayfd", "1", "-config", config.string(), "-nolisten", "tcp",
                                   "-noreset", "-logfile", (folder_ / "xorg.log").string()},
                                  {{}, false, ChildProcess::Errors::separate});
    if (!server_) return fail("Xorg cannot be started", nullptr);
    auto number = server_->readLine(startTimeout);
    if (!number || number->empty()) return fail("Xorg did not report a display", server_.get());
    display_ = ":" + *number;
    // The driver's first output is on at 1024 × 768; the second is switched on beside it.
    for (const std::vector<std::string>& argv :
         {std::vector<std::string>{"xrandr", "--addmode", "DUMMY1", "640x480"},
          std::vector<std::string>{"xrandr", "--output", "DUMMY1", "--mode", "640x480", "--right-of", "DUMMY0"}}) {
        auto process = spawn(argv, {{}, false, ChildProcess::Errors::merge});
        // An empty optional is unequal to 0, so a run without an exit status within the limit
        // fails just like a non-zero one. When nothing was started, process.get() is null and the
        // message carries no last words.
        if (!process || process->waitForExit(startTimeout) != 0) return fail("xrandr could not add the second monitor", process.get());
    }
    return true;
}

// With --nofork the daemon stays the child that bus_ holds, so stopping bus_ stops the daemon
// itself and not a launcher that has already left.
bool XSession::startBus() {
    // The session configuration: the system's service folders, so settings daemons start on first use.
    bus_ = spawn({"dbus-daemon", "--session", "--nofork", "--nosyslog", "--print-address=1"},
                 {{}, false, ChildProcess::Errors::separate});
    if (!bus_) return fail("dbus-daemon cannot be started", nullptr);
    auto address = bus_->readLine(startTimeout);
    if (!address || address->empty()) return fail("dbus-daemon did not report its address", bus_.get());
    // From here on environment() passes the address to each program spawned later.
    busAddress_ = *address;
    return true;
}

bool XSession::runBeforeManager() {
    for (const auto& argv : options_.beforeManager) {
        auto process = spawn(argv, {{}, false, ChildProcess::Errors::merge});
        // The limit counts for each program anew, so three of them may take up to 90 s together. A
        // program that could not be started yields nullopt, which the test below treats as a
        // failure too.
        const auto status = process ? process->waitForExit(startTimeout) : std::nullopt;
        if (status != 0) {
            std::string command;
            for (const auto& word : argv) command += (command.empty() ? "" : " ") + word;
            return fail("`" + command + "` failed", process.get());
        }
    }
    return true;
}

// Readiness is reached in two stages, the EWMH announcement and then a managed window, under one
// shared deadline. The probe connects before the manager is spawned so that it already listens to
// the root when the manager sets its properties there.
bool XSession::startWindowManager() {
    const std::string name(nameOf(options_.windowManager));
    XProbe probe(display_);
    if (!probe.isOpen()) return fail("cannot connect to " + display_, nullptr);

    std::vector<std::string> argv;
    ChildProcess::Options options{{}, false, ChildProcess::Errors::separate};
    switch (options_.windowManager) {
        case WindowManager::openbox:
            argv = {"openbox", "--sm-disable", "--config-file", PAVLUNE_TEST_OPENBOX_RC};
            break;
        case WindowManager::xfwm4:
            // xfwm4 has a compositor of its own, so it is told either way rather than left to its
            // settings.
            argv = {"xfwm4", options_.compositor ? "--compositor=on" : "--compositor=off", "--sm-client-disable"};
            break;
        case WindowManager::mutter:
            argv = {"mutter", "--x11", "--replace", "--sm-disable"};
            // Without a bus, dconf cannot be reached: settings in memory, at their defaults.
            if (!options_.sessionBus) options.environment = {{"GSETTINGS_BACKEND", "memory"}};
            break;
        case WindowManager::kwin:
            argv = {"kwin_x11", "--replace"};
            // KWIN_COMPOSE set to N keeps kwin from compositing, while O2 asks for OpenGL 2. The
            // Qt platform is fixed to X11 whatever the surroundings prefer.
            options.environment = {{"QT_QPA_PLATFORM", "xcb"}, {"KWIN_COMPOSE", options_.compositor ? "O2" : "N"}};
            break;
        case WindowManager::i3: {
            const auto config = folder_ / "i3.config";
            // i3's own defaults otherwise: the focus follows the mouse, so a window uncovered beneath the pointer
            // takes the focus unless the crossing comes from a grab.
            std::ofstream(config) << "# i3 config file (v4)\nfont pango:monospace 8\n";
            argv = {"i3", "-c", config.string()};
            break;
        }
        // start() does not come here with none; the case keeps the switch complete.
        case WindowManager::none:
            return true;
    }
    windowManager_ = spawn(argv, options);
    if (!windowManager_) return fail("cannot start " + name, nullptr);
    const auto deadline = Clock::now() + startTimeout;
    // Given to the waits as an extra descriptor, so that a manager which ends wakes them instead
    // of letting the timeout run out.
    const std::vector<int> ended{windowManager_->endFd()};

    // EWMH: the root names a check window that names itself.
    auto announced = [&] {
        auto check = probe.cardinals(probe.root(), "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW);
        if (check.empty()) return false;
        // The root's property alone proves little, as it can outlive the window it names. If the
        // root names window 0x400001, that window must carry 0x400001 as well.
        auto self = probe.cardinals(check[0], "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW);
        return !self.empty() && self[0] == check[0];
    };
    // The result is ignored because the wait ends for either reason. The two checks after it sort
    // them out, the ended process first, so the message tells a crash from silence.
    probe.waitUntil([&] { return announced() || !windowManager_->running(); }, until(deadline), ended);
    if (!windowManager_->running()) return fail(name + " ended during start-up", windowManager_.get());
    if (!announced()) return fail(name + " did not announce itself on " + display_, windowManager_.get());

    // A manager can announce itself before it handles map requests (openbox does), and a window mapped in that
    // gap is never managed: ready means a probe window of ours was managed and released again.
    auto supported = probe.cardinals(probe.root(), "_NET_SUPPORTED", XCB_ATOM_ATOM);
    // A manager that does not advertise the client list is judged by WM_STATE alone, since waiting
    // for the list would then never succeed.
    const bool listsClients =
        std::find(supported.begin(), supported.end(), probe.atom("_NET_CLIENT_LIST")) != supported.end();
    const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(probe.connection())).data;
    const xcb_window_t window = xcb_generate_id(probe.connection());
    // The value mask of 0 leaves override-redirect off, so mapping this window goes to the manager
    // as a request.
    xcb_create_window(probe.connection(), XCB_COPY_FROM_PARENT, window, probe.root(), 0, 0, 10, 10, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    // Must precede the first map, or the change of WM_STATE would not wake the wait.
    probe.watch(window);
    auto managed = [&] { return probe.wmState(window) == 1u && (!listsClients || probe.isManaged(window)); };
    bool ready = false;
    // A map request that arrives too early is dropped: ask again until one is honoured.
    while (!ready && Clock::now() < deadline && windowManager_->running()) {
        // Mapping a window that is already mapped does nothing, so it is unmapped first to make
        // each round a fresh request. In the first round the unmap has no effect.
        xcb_unmap_window(probe.connection(), window);
        xcb_map_window(probe.connection(), window);
        xcb_flush(probe.connection());
        // Each round waits at most 500 ms, less near the end: with 200 ms left it waits 200. The
        // condition also holds when the manager has ended, hence the second look at running().
        ready = probe.waitUntil([&] { return managed() || !windowManager_->running(); }, std::min(500ms, until(deadline)),
                                ended) &&
                windowManager_->running();
    }
    xcb_destroy_window(probe.connection(), window);
    probe.sync();
    if (ready && listsClients) {
        // The manager drops the destroyed window in its own time. Without this wait a test could
        // find the probe's window in its first client list.
        ready = probe.waitUntil([&] { return !probe.isManaged(window); }, until(deadline));
    }
    if (!windowManager_->running()) return fail(name + " ended during start-up", windowManager_.get());
    if (!ready) return fail(name + " did not manage a window on " + display_, windowManager_.get());
    return true;
}

bool XSession::startCompositor() {
    XProbe probe(display_);
    if (!probe.isOpen()) return fail("cannot connect to " + display_, nullptr);
    const std::string selection = "_NET_WM_CM_S0";
    // Watched before the compositor is spawned and before the first look at the owner, so a change
    // in between still wakes the wait.
    probe.watchSelection(selection);
    // These three own the selection themselves; openbox, i3 and a session without a manager get
    // picom.
    const bool builtIn = options_.windowManager == WindowManager::xfwm4 ||
                         options_.windowManager == WindowManager::mutter || options_.windowManager == WindowManager::kwin;
    std::vector<int> ended;
    if (!builtIn) {
        compositor_ = spawn({"picom", "--backend", "xrender"}, {{}, false, ChildProcess::Errors::separate});
        if (!compositor_) return fail("cannot start picom", nullptr);
        ended.push_back(compositor_->endFd());
    }
    const ChildProcess* owner = builtIn ? windowManager_.get() : compositor_.get();
    const bool owned = probe.waitUntil(
        [&] { return probe.selectionOwner(selection).has_value() || (owner && !owner->running()); }, startTimeout,
        ended);
    // The wait also returns true when the owner process has ended, so the selection itself
    // decides.
    if (!owned || !probe.selectionOwner(selection)) {
        return fail(std::string(builtIn ? nameOf(options_.windowManager) : "picom") + " did not start compositing",
                    owner);
    }
    return true;
}

// The last words must be gathered before stop(), which destroys the very process the pointer
// refers to. The constant false lets callers write `return fail(...)`.
bool XSession::fail(const std::string& what, const ChildProcess* process) {
    error_ = what + (process ? lastWords(*process) : "");
    stop();
    return false;
}

// Clients go before the server, and the folder goes last because the programs use it while they
// run. A second call is harmless, as after a failed start() followed by the destructor: the
// pointers are null and the folder path is empty.
void XSession::stop() {
    compositor_.reset();
    windowManager_.reset();
    server_.reset();
    // The daemons it started on demand end with it.
    bus_.reset();
    busAddress_.clear();
    if (!folder_.empty()) {
        // With an error code, a file that cannot be removed does not throw, which would end the
        // test program when called from the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        folder_.clear();
    }
}

// The manager, compositor and bus handles stay as they are, and a later stop() copes with the
// server already gone.
void XSession::stopServer() { server_.reset(); }

}  // namespace pavlune::test
