// Latency harness under sway: starts a private headless sway with foot clients and the switcher, drives it with a
// virtual keyboard and times what the compositor shows and says.
//
// Usage: pavlune_latency_sway --binary PAVLUNE --label NAME [--clients N] [--repetitions N] [--pause-ms MS]
//                             [--trigger ipc|command|program]
// The trigger: the switcher's own binding over sway's IPC (the default), or, as under a compositor whose binding
// runs a command, the switcher without sway's IPC and the first Tab of each gesture replaced by what such a binding
// runs, timed from its start: `sh -c 'PAVLUNE --switch'` (command) or `sh -c 'pavlune-switch'` from beside the
// binary (program).
// First the panel's place is learnt: the centred part of the output a Tab repaints. Per repetition: Super down +
// Tab -> the first frame on the output that changes all of that place, stamped by the compositor (wlr-screencopy
// with damage); Tab -> the next such frame (the selection repainted); Super up -> sway's window event for the focus
// change (IPC), stamped on arrival.
// Prints "LABEL METRIC median p90 mean count" lines and the samples, as the X11 harness does.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/PollFdEventLoop.h"
#include "platform/wayland/SwayIpc.h"
#include "platform/wayland/SwayIpcMessage.h"
#include "platform/wayland/SwayTree.h"
#include "LogStamp.h"
#include "Series.h"
#include "support/x11/AppDesktop.h"
#include "support/x11/ChildProcess.h"
#include "support/x11/OutputFrames.h"
#include "support/x11/PavluneApp.h"
#include "support/x11/WaylandSession.h"
#include "support/x11/WaylandKeyboard.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using pavlune::platform::wayland::SwayIpc;
using pavlune::platform::wayland::SwayIpcMessage;
using pavlune::platform::wayland::SwayTree;
using pavlune::test::OutputFrames;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

using pavlune::bench::Series;

int fail(const std::string& what) {
    std::fprintf(stderr, "pavlune_latency_sway: %s\n", what.c_str());
    return 1;
}

// The next frame shown after `since` that `wanted` accepts; the others (a terminal redrawn as it loses the
// keyboard, the 1×1 surface that takes the keyboard) are passed over.
std::optional<OutputFrames::Frame> nextFrame(OutputFrames& frames, Clock::time_point since, Clock::duration timeout,
                                             const std::function<bool(const OutputFrames::Frame&)>& wanted) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        auto frame = frames.wait(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
        if (!frame) return std::nullopt;
        if (frame->shown >= since && wanted(*frame)) return frame;
        if (!frames.request()) return std::nullopt;
    }
    return std::nullopt;
}

// Lets whatever is moving settle, then takes the damage so far, so the next request waits for a new change.
// Then the screen stays still for a moment, as a person finds it: the copy made sway commit a frame, and a frame
// within the last 16.7 ms would hold the next one back, which no gesture of a person's meets.
bool settle(OutputFrames& frames, Clock::duration period) {
    std::this_thread::sleep_for(period);
    if (!frames.request()) return false;
    frames.wait(100ms);  // comes at once when anything changed; a still output may have nothing to give
    if (!frames.request()) return false;
    std::this_thread::sleep_for(100ms);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string binary, label = "switcher";
    int clients = 10, repetitions = 30, pauseMs = 1000;
    std::string trigger = "ipc";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--binary") binary = argv[i + 1];
        if (a == "--label") label = argv[i + 1];
        if (a == "--clients") clients = std::atoi(argv[i + 1]);
        if (a == "--repetitions") repetitions = std::atoi(argv[i + 1]);
        if (a == "--pause-ms") pauseMs = std::atoi(argv[i + 1]);
        if (a == "--trigger") trigger = argv[i + 1];
    }
    if (binary.empty() || clients < 2 || (trigger != "ipc" && trigger != "command" && trigger != "program")) {
        std::fprintf(stderr, "usage: %s --binary PAVLUNE --label NAME [--clients N>=2] [--repetitions N] "
                     "[--pause-ms MS] [--trigger ipc|command|program]\n", argv[0]);
        return 2;
    }

    pavlune::test::WaylandSession sway;
    if (!sway.start()) return fail(sway.error());
    const std::string socket = (sway.runtime() / sway.waylandDisplay()).string();
    auto loop = std::make_shared<pavlune::platform::posix::PollFdEventLoop>();
    auto ipc = SwayIpc::connect(sway.ipcSocket());
    if (!ipc) return fail("no IPC");
    std::optional<Clock::time_point> focusChanged;
    ipc->onEvent = [&](std::uint32_t type, const nlohmann::json& event) {
        if (type == SwayIpcMessage::windowEvent && event.value("change", "") == "focus") focusChanged = Clock::now();
    };
    if (!ipc->subscribe({"window"}, *loop)) return fail("cannot subscribe to window events");
    std::string error;
    auto keyboard = pavlune::test::WaylandKeyboard::connect(socket, &error);
    if (!keyboard) return fail(error);
    auto frames = OutputFrames::connect(socket, &error);
    if (!frames) return fail(error);

    std::vector<std::unique_ptr<pavlune::test::ChildProcess>> running;
    for (int n = 1; n <= clients; ++n) {
        running.push_back(sway.spawn({"foot", "--app-id", "bench" + std::to_string(n), "cat"}, {{{"LANG", "C.UTF-8"}}}));
        const std::string appId = "bench" + std::to_string(n);
        const bool focused = loop->runUntil(
            [&] {
                auto tree = ipc->request(SwayIpcMessage::getTree);
                if (!tree) return false;
                for (const auto& window : SwayTree::windows(*tree)) {
                    if (window.focused && window.appId == appId) return true;
                }
                return false;
            },
            30s);
        if (!focused) return fail(appId + " never got the focus");
    }

    pavlune::test::PavluneApp app;
    const bool byCommand = trigger != "ipc";
    const std::string command = trigger == "command"
                                    ? "exec '" + binary + "' --switch"
                                    : "exec '" + (std::filesystem::path(binary).parent_path() / "pavlune-switch").string() + "'";
    const pavlune::test::ChildProcess::Environment environment{
        {"WAYLAND_DISPLAY", socket},
        {"SWAYSOCK", byCommand ? std::nullopt : std::optional<std::string>(sway.ipcSocket())},
        {"XDG_SESSION_TYPE", "wayland"},
        {"LANG", "C.UTF-8"},
        {"ASAN_OPTIONS", "detect_leaks=0"}};
    auto pavlune = app.start(std::nullopt, {binary}, environment);
    // The hotkey's first press: the switcher's binding, or the command a compositor's binding runs (not waited
    // for: the compositor does not wait either).
    std::vector<std::unique_ptr<pavlune::test::ChildProcess>> commands;
    const auto hotkey = [&] {
        if (!byCommand) return keyboard->tap("TAB");
        commands.push_back(app.start(std::nullopt, {"/bin/sh", "-c", command}, environment));
        return commands.back() != nullptr;
    };
    if (!pavlune || !pavlune->waitUntilLine(pavlune::test::logLine(pavlune::test::startedLine), 60s)) {
        return fail("the switcher did not start:\n" + (pavlune ? pavlune->transcript() : std::string()));
    }
    std::this_thread::sleep_for(1500ms);  // icons and names loaded, as a user finds it
    if (!settle(*frames, 0ms)) return fail("the compositor gives no screen copies");

    // Where the panel shows: the part a selection change repaints, centred on the output. A frame counts as the
    // panel's when it changes all of that part (sway may report a frame's damage as the box around everything
    // that changed in it, the terminal that lost the keyboard included).
    OutputFrames::Rect panel;
    {
        keyboard->press("LWIN");
        hotkey();
        if (!settle(*frames, 500ms)) return fail("screen copies stopped");
        const auto t = Clock::now();
        keyboard->tap("TAB");
        auto repaint = nextFrame(*frames, t, 2s, [](const OutputFrames::Frame& f) { return f.centredChange().has_value(); });
        keyboard->release("LWIN");
        if (!repaint) return fail("the panel never showed");
        panel = *repaint->centredChange();
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        if (!settle(*frames, 0ms)) return fail("screen copies stopped");
    }
    const auto coversPanel = [&panel](const OutputFrames::Frame& f) { return f.covers(panel); };

    Series shown{"tab_to_first_frame_shown_ms", {}}, reselected{"tab_to_repaint_shown_ms", {}},
        activated{"release_to_active_ms", {}}, logged{"tab_to_first_frame_committed_ms", {}};
    const auto panelOnScreen = pavlune::test::logLine("[Pavlune][PANEL] first frame committed");
    int failures = 0;
    for (int r = 0; r < repetitions; ++r) {
        keyboard->press("LWIN");
        const std::size_t panelsBefore = pavlune->countLines(panelOnScreen);
        const auto stamp0 = std::chrono::system_clock::now();
        const auto t0 = Clock::now();
        hotkey();
        if (auto first = nextFrame(*frames, t0, 3s, coversPanel)) {
            shown.values.push_back(ms(first->shown - t0));
            if (!settle(*frames, 250ms)) return fail("screen copies stopped");  // the fade in ends
            const auto t1 = Clock::now();
            keyboard->tap("TAB");
            if (auto next = nextFrame(*frames, t1, 1s, coversPanel)) reselected.values.push_back(ms(next->shown - t1));
            // The switcher's own word, the one measure KWin's harness has too.
            if (auto at = pavlune::bench::loggedAt(*pavlune, panelOnScreen, panelsBefore)) {
                logged.values.push_back(std::chrono::duration<double, std::milli>(*at - stamp0).count());
            }
        } else {
            ++failures;
        }
        std::this_thread::sleep_for(50ms);
        loop->runOnce(0ms);  // events of the gesture so far
        focusChanged.reset();
        const auto t2 = Clock::now();
        keyboard->release("LWIN");
        if (loop->runUntil([&] { return focusChanged.has_value(); }, 2s)) activated.values.push_back(ms(*focusChanged - t2));
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));  // fade out; a person pauses
        commands.clear();
        if (!settle(*frames, 0ms)) return fail("screen copies stopped");
    }
    for (const auto* s : {&shown, &reselected, &activated, &logged}) pavlune::bench::print(label, *s);
    std::printf("%s missed_shows %d - - %d\n", label.c_str(), failures, repetitions);
    std::fflush(stdout);
    pavlune->stop();
    // The switcher's own account of the run (its log, or WAYLAND_DEBUG's wire trace when set), for a closer look.
    if (const char* keep = std::getenv("PAVLUNE_LATENCY_TRANSCRIPT")) std::ofstream(keep) << pavlune->transcript();
    running.clear();
    return 0;
}
