// Latency harness under KWin: starts a private `kwin_wayland --virtual` with zenity clients and the switcher,
// types with KWin's fake input and times what the switcher and KWin say.
//
// Usage: pavlune_latency_kwin --binary PAVLUNE --label NAME [--clients N] [--repetitions N] [--pause-ms MS]
// KWin lends no screen copies to a test, so the panel is timed to the switcher's own line that its first frame
// was committed (its own stamp, to the millisecond), from the Tab that fires Plasma's shortcut; Super up is timed to
// the activation KWin's scripting reports (a script of the harness's own prints it). Under sway the same line is
// timed too (pavlune_latency_sway's tab_to_first_frame_committed_ms), so the two compositors compare on one measure.
// Prints "LABEL METRIC median p90 mean count" lines and the samples, as the other harnesses do.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LogStamp.h"
#include "Series.h"
#include "support/x11/AppDesktop.h"
#include "support/x11/ChildProcess.h"
#include "support/x11/KWinWindows.h"
#include "support/x11/PavluneApp.h"
#include "support/x11/WaylandKeyboard.h"
#include "support/x11/WaylandSession.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using pavlune::test::LineMatch;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

int fail(const std::string& what) {
    std::fprintf(stderr, "pavlune_latency_kwin: %s\n", what.c_str());
    return 1;
}

// Until `condition` holds, looking every millisecond; the time it was seen, or nothing on timeout.
std::optional<Clock::time_point> seen(const std::function<bool()>& condition, Clock::duration timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        if (condition()) return Clock::now();
        std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    std::string binary, label = "switcher";
    int clients = 10, repetitions = 30, pauseMs = 1000;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--binary") binary = argv[i + 1];
        if (a == "--label") label = argv[i + 1];
        if (a == "--clients") clients = std::atoi(argv[i + 1]);
        if (a == "--repetitions") repetitions = std::atoi(argv[i + 1]);
        if (a == "--pause-ms") pauseMs = std::atoi(argv[i + 1]);
    }
    if (binary.empty() || clients < 2) {
        std::fprintf(stderr, "usage: %s --binary PAVLUNE --label NAME [--clients N>=2] [--repetitions N] "
                     "[--pause-ms MS]\n", argv[0]);
        return 2;
    }

    pavlune::test::WaylandSession kwin;
    pavlune::test::WaylandSession::Options options;
    options.compositor = pavlune::test::WaylandSession::Compositor::kwin;
    if (!kwin.start(options)) return fail(kwin.error());
    const std::string socket = (kwin.runtime() / kwin.waylandDisplay()).string();
    std::string error;
    auto keyboard = pavlune::test::WaylandKeyboard::connect(socket, &error);
    if (!keyboard) return fail(error);
    auto windows = pavlune::test::KWinWindows::watch(kwin, &error);
    if (!windows) return fail(error);

    std::vector<std::unique_ptr<pavlune::test::ChildProcess>> running;
    for (int n = 1; n <= clients; ++n) {
        const std::string name = "bench" + std::to_string(n);
        running.push_back(kwin.spawn({"zenity", "--name", name, "--info", "--title", name, "--text", name},
                                     {{{"LANG", "C.UTF-8"}, {"GDK_BACKEND", "wayland"}}}));
        if (!seen([&] { return windows->focused() == name; }, 30s)) return fail(name + " never got the focus");
    }

    pavlune::test::PavluneApp app;
    auto pavlune = app.start(std::nullopt, {binary},
                             {{"WAYLAND_DISPLAY", socket},
                              {"SWAYSOCK", std::nullopt},
                              {"XDG_SESSION_TYPE", "wayland"},
                              {"DBUS_SESSION_BUS_ADDRESS", kwin.busAddress()},
                              {"LANG", "C.UTF-8"},
                              {"ASAN_OPTIONS", "detect_leaks=0"}});
    if (!pavlune || !pavlune->waitUntilLine(pavlune::test::logLine(pavlune::test::startedLine), 60s)) {
        return fail("the switcher did not start:\n" + (pavlune ? pavlune->transcript() : std::string()));
    }
    std::this_thread::sleep_for(1500ms);  // icons and names loaded, as a user finds it
    const LineMatch panelOnScreen = pavlune::test::logLine("[Pavlune][PANEL] first frame committed");

    pavlune::bench::Series shown{"tab_to_first_frame_committed_ms", {}}, activated{"release_to_active_ms", {}};
    int failures = 0;
    for (int r = 0; r < repetitions; ++r) {
        const std::string before = windows->focused();
        const std::size_t count = pavlune->countLines(panelOnScreen);
        keyboard->press("LWIN");
        const auto t0 = std::chrono::system_clock::now();
        keyboard->tap("TAB");
        if (pavlune->waitUntilLines(panelOnScreen, count + 1, 3s)) {
            if (auto logged = pavlune::bench::loggedAt(*pavlune, panelOnScreen, count)) {
                shown.values.push_back(std::chrono::duration<double, std::milli>(*logged - t0).count());
            }
        } else {
            ++failures;
        }
        std::this_thread::sleep_for(300ms);  // the fade in ends
        const auto t1 = Clock::now();
        keyboard->release("LWIN");
        if (auto active = seen([&] { const auto now = windows->focused(); return !now.empty() && now != before; }, 2s)) {
            activated.values.push_back(ms(*active - t1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));  // fade out; a person pauses
    }
    for (const auto* s : {&shown, &activated}) pavlune::bench::print(label, *s);
    std::printf("%s missed_shows %d - - %d\n", label.c_str(), failures, repetitions);
    std::fflush(stdout);
    pavlune->stop();
    running.clear();
    return 0;
}
