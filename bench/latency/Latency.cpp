// Latency harness: drives a running switcher through XTEST on a prepared display and times what the X server sees.
//
// Usage: pavlune_latency --pid PID --label NAME [--repetitions N] [--shown-seconds S] [--idle-seconds S]
//                        [--pause-ms MS]   (between gestures; default 1000)  [--strip]
// With --strip each repetition opens the window strip of the second application instead of moving on: Super
// down + Tab, then the key above Tab -> the panel's next drawing (the strip with titles and icons) and its last
// drawing before it rests for 300 ms (the windows' pictures in); then Escape twice and Super up, so the order of
// the applications stays.
// Per repetition: Super down + Tab -> the switcher's override-redirect window maps (MapNotify) -> its first
// drawing (Damage); Tab -> the next drawing (the selection repainted); Super up -> _NET_ACTIVE_WINDOW changes.
// Then, with the panel held up and nothing moving, and again with nothing shown: CPU time and wake-ups (the
// times a thread was put on a CPU) summed over the process's threads from /proc/PID/task/*/schedstat.
// Prints "LABEL METRIC median p90 mean count" lines, times in milliseconds, memory in KiB.
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Series.h"
#include "support/x11/XProbe.h"
#include "support/x11/XTestKeyboard.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The harness's X connection (events of the root window) and its XTEST keyboard.
std::unique_ptr<pavlune::test::XProbe> probe;
std::unique_ptr<pavlune::test::XTestKeyboard> keyboard;
xcb_connection_t* c;
std::uint8_t damageEventBase = 0;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The switcher window of the current repetition and the damage record on it.
struct Waiter {
    xcb_window_t panel = XCB_NONE;
    xcb_damage_damage_t damage = XCB_NONE;
};

Waiter state;

enum class Seen { nothing, mapped, unmapped, damaged, activeChanged, never };

// Handles one event; says what it was.
Seen handle(xcb_generic_event_t* e) {
    const std::uint8_t type = e->response_type & 0x7f;
    if (type == XCB_MAP_NOTIFY) {
        auto* m = reinterpret_cast<xcb_map_notify_event_t*>(e);
        if (!m->override_redirect) return Seen::nothing;
        state.panel = m->window;
        state.damage = xcb_generate_id(c);
        xcb_damage_create(c, state.damage, m->window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        xcb_flush(c);
        return Seen::mapped;
    }
    if (type == XCB_UNMAP_NOTIFY) {
        auto* u = reinterpret_cast<xcb_unmap_notify_event_t*>(e);
        if (u->window != state.panel) return Seen::nothing;
        return Seen::unmapped;
    }
    if (type == XCB_PROPERTY_NOTIFY) {
        auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
        return p->atom == probe->atom("_NET_ACTIVE_WINDOW") ? Seen::activeChanged : Seen::nothing;
    }
    if (damageEventBase && type == damageEventBase + XCB_DAMAGE_NOTIFY) {
        auto* d = reinterpret_cast<xcb_damage_notify_event_t*>(e);
        if (d->damage != state.damage) return Seen::nothing;
        // Clear it so the next drawing reports again.
        xcb_damage_subtract(c, state.damage, XCB_NONE, XCB_NONE);
        xcb_flush(c);
        return Seen::damaged;
    }
    return Seen::nothing;
}

// Waits for `wanted`; the moment it arrived, or nothing on timeout.
std::optional<Clock::time_point> waitFor(Seen wanted, Clock::duration timeout) {
    const auto deadline = Clock::now() + timeout;
    while (auto event = probe->nextEvent(deadline)) {
        const auto now = Clock::now();
        if (handle(event.get()) == wanted) return now;
    }
    return std::nullopt;
}

// The last drawing before `quiet` passes without one (or `limit` ends the wait).
std::optional<Clock::time_point> lastDrawing(Clock::duration quiet, Clock::duration limit) {
    std::optional<Clock::time_point> last;
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        auto drawn = waitFor(Seen::damaged, std::min<Clock::duration>(quiet, end - Clock::now()));
        if (!drawn) break;
        last = drawn;
    }
    return last;
}

// Swallows events for `period` (letting fades and repaints finish).
void drain(Clock::duration period) {
    const auto deadline = Clock::now() + period;
    while (Clock::now() < deadline) {
        waitFor(Seen::never, deadline - Clock::now());
    }
}

using pavlune::bench::Series;

std::optional<long> smapsField(int pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
    }
    return std::nullopt;
}

// utime + stime in clock ticks.
std::optional<long long> cpuTicks(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(text.substr(close + 2));
    std::vector<std::string> fields;
    for (std::string f; rest >> f;) fields.push_back(f);
    // After the name: state is field 3, utime 14 and stime 15 (1-based), i.e. indices 11 and 12 here.
    if (fields.size() < 13) return std::nullopt;
    return std::atoll(fields[11].c_str()) + std::atoll(fields[12].c_str());
}

// Time on CPU in nanoseconds and the number of times a thread was put on a CPU, summed over the process's threads
// (/proc/PID/task/*/schedstat): unlike the clock-tick counters in /proc/PID/stat this resolves the few
// milliseconds an idle process spends, and every wake-up counts once.
struct CpuSample {
    long long onCpuNs = 0;
    long long runs = 0;
};

std::optional<CpuSample> cpuSample(int pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    CpuSample total;
    bool any = false;
    for (const auto& entry : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream in(entry.path() / "schedstat");
        long long onCpu = 0, waited = 0, runs = 0;
        if (in >> onCpu >> waited >> runs) {
            total.onCpuNs += onCpu;
            total.runs += runs;
            any = true;
        }
    }
    if (error || !any) return std::nullopt;
    return total;
}

// CPU and wake-ups over `seconds` of doing nothing to the process: percent of one CPU and wake-ups per minute.
void printQuietPeriod(int pid, const std::string& label, const std::string& phase, int seconds) {
    const auto start = cpuSample(pid);
    const auto startTicks = cpuTicks(pid);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const auto end = cpuSample(pid);
    const auto endTicks = cpuTicks(pid);
    double cpuMs = 0;
    long long runs = -1;
    if (start && end) {
        // Threads that ended during the period drop out of the sums; never report less than nothing.
        cpuMs = static_cast<double>(std::max(0LL, end->onCpuNs - start->onCpuNs)) / 1e6;
        runs = std::max(0LL, end->runs - start->runs);
    } else if (startTicks && endTicks) {
        cpuMs = 1000.0 * static_cast<double>(*endTicks - *startTicks) / ::sysconf(_SC_CLK_TCK);
    } else {
        return;
    }
    std::printf("%s %s_cpu_percent %.3f - - 1\n", label.c_str(), phase.c_str(), cpuMs / (10.0 * seconds));
    std::printf("%s %s_cpu_ms_per_min %.2f - - 1\n", label.c_str(), phase.c_str(), cpuMs * 60.0 / seconds);
    if (runs >= 0) {
        std::printf("%s %s_wakeups_per_min %.1f - - 1\n", label.c_str(), phase.c_str(),
                    static_cast<double>(runs) * 60.0 / seconds);
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    int pid = 0, repetitions = 50, idleSeconds = 60, shownSeconds = 10;
    // Between two gestures a person pauses; a switcher may reuse what it took for a show a moment ago (Pavlune
    // reuses the picture of the desktop beneath for half a second), which a quick succession would flatter.
    int pauseMs = 1000;
    std::string label = "switcher";
    bool strip = false;
    for (int i = 1; i < argc; ++i) strip = strip || std::string(argv[i]) == "--strip";
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--strip") continue;
        if (a == "--pid") pid = std::atoi(argv[i + 1]);
        if (a == "--label") label = argv[i + 1];
        if (a == "--repetitions") repetitions = std::atoi(argv[i + 1]);
        if (a == "--idle-seconds") idleSeconds = std::atoi(argv[i + 1]);
        if (a == "--shown-seconds") shownSeconds = std::atoi(argv[i + 1]);
        if (a == "--pause-ms") pauseMs = std::atoi(argv[i + 1]);
        ++i;
    }
    if (pid <= 0) {
        std::fprintf(stderr, "usage: %s --pid PID --label NAME [--repetitions N] [--shown-seconds S] [--idle-seconds S] "
                     "[--pause-ms MS]\n", argv[0]);
        return 2;
    }
    const char* display = std::getenv("DISPLAY");
    if (display) {
        probe = std::make_unique<pavlune::test::XProbe>(display);
        keyboard = std::make_unique<pavlune::test::XTestKeyboard>(display);
    }
    if (!probe || !probe->isOpen() || !keyboard->isOpen()) {
        std::fprintf(stderr, "pavlune_latency: cannot open the display\n");
        return 1;
    }
    c = probe->connection();
    const auto* damageExt = xcb_get_extension_data(c, &xcb_damage_id);
    if (damageExt && damageExt->present) {
        damageEventBase = damageExt->first_event;
        std::free(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
    }
    if (!keyboard->keycode("LWIN") || !keyboard->keycode("TAB")) {
        std::fprintf(stderr, "pavlune_latency: no Super_L or Tab key\n");
        return 1;
    }

    Series mapped{"tab_to_map_ms", {}}, painted{"tab_to_first_paint_ms", {}}, reselected{"tab_to_repaint_ms", {}},
        activated{"release_to_active_ms", {}}, stripTitles{"strip_first_paint_ms", {}},
        stripPictures{"strip_settled_ms", {}};
    if (strip && !keyboard->keycode("TLDE")) {
        std::fprintf(stderr, "pavlune_latency: no key above Tab\n");
        return 1;
    }
    int failures = 0;
    for (int r = 0; r < repetitions; ++r) {
        const auto before = probe->activeWindow();
        state = {};
        keyboard->press("LWIN");
        const auto t0 = Clock::now();
        keyboard->tap("TAB");
        auto m = waitFor(Seen::mapped, 3s);
        if (m) {
            mapped.values.push_back(ms(*m - t0));
            if (auto p = waitFor(Seen::damaged, 2s)) painted.values.push_back(ms(*p - t0));
            drain(150ms);  // fade-in and any follow-up drawing
            if (strip) {
                const auto t3 = Clock::now();
                keyboard->tap("TLDE");
                if (auto p = waitFor(Seen::damaged, 1s)) stripTitles.values.push_back(ms(*p - t3));
                if (auto p = lastDrawing(300ms, 3s)) stripPictures.values.push_back(ms(*p - t3));
                keyboard->tap("ESC");
                keyboard->tap("ESC");
                keyboard->release("LWIN");
                waitFor(Seen::unmapped, 2s);
                if (state.damage != XCB_NONE) {
                    xcb_damage_destroy(c, state.damage);
                    xcb_flush(c);
                }
                drain(std::chrono::milliseconds(pauseMs));
                continue;
            }
            const auto t1 = Clock::now();
            keyboard->tap("TAB");
            if (auto p = waitFor(Seen::damaged, 1s)) reselected.values.push_back(ms(*p - t1));
            drain(50ms);
        } else {
            ++failures;
        }
        const auto t2 = Clock::now();
        keyboard->release("LWIN");
        for (;;) {
            auto a = waitFor(Seen::activeChanged, 2s);
            if (!a) break;
            if (probe->activeWindow() != before) {
                activated.values.push_back(ms(*a - t2));
                break;
            }
        }
        if (state.damage != XCB_NONE) {
            xcb_damage_destroy(c, state.damage);
            xcb_flush(c);
        }
        drain(std::chrono::milliseconds(pauseMs));  // fade-out, the switched-to window settles, a person pauses
    }
    const std::vector<const Series*> shown = strip ? std::vector<const Series*>{&mapped, &painted, &stripTitles, &stripPictures}
                                                   : std::vector<const Series*>{&mapped, &painted, &reselected, &activated};
    for (const auto* s : shown) pavlune::bench::print(label, *s);
    std::printf("%s missed_shows %d - - %d\n", label.c_str(), failures, repetitions);

    if (auto rss = smapsField(pid, "Rss")) std::printf("%s rss_kib %ld - - 1\n", label.c_str(), *rss);
    if (auto pss = smapsField(pid, "Pss")) std::printf("%s pss_kib %ld - - 1\n", label.c_str(), *pss);

    // The panel up and still: the pointer rests, no key moves. Whatever runs now is the switcher's own doing.
    if (shownSeconds > 0) {
        state = {};
        keyboard->press("LWIN");
        keyboard->tap("TAB");
        if (waitFor(Seen::mapped, 3s)) {
            drain(500ms);  // fade-in and first drawings
            printQuietPeriod(pid, label, "shown", shownSeconds);
        }
        keyboard->release("LWIN");
        if (state.damage != XCB_NONE) {
            xcb_damage_destroy(c, state.damage);
            xcb_flush(c);
        }
        drain(1000ms);  // the activation settles before the idle period
    }
    if (idleSeconds > 0) printQuietPeriod(pid, label, "idle", idleSeconds);
    std::fflush(stdout);
    return 0;
}
