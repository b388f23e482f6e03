// The activation's window narrowing and the shared timer grid: both run on the main thread at every activation
// or timer beat.
#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <vector>

#include "platform/AlignedTimerSet.h"
#include "platform/x11/X11RunningApplication.h"

namespace {

using pavlune::platform::AlignedTimerSet;
using pavlune::platform::x11::X11RunningApplication;

// N windows of N / 2 applications (two each); the stacking list names all of them plus two not heard of yet.
void BM_WindowOwnersCandidates(benchmark::State& state) {
    const auto count = static_cast<xcb_window_t>(state.range(0));
    std::map<xcb_window_t, std::optional<pid_t>> owners;
    std::vector<xcb_window_t> stacking;
    for (xcb_window_t w = 1; w <= count; ++w) {
        owners[w] = static_cast<pid_t>(1000 + w / 2);
        stacking.push_back(w);
    }
    stacking.push_back(count + 1);
    stacking.push_back(count + 2);
    X11RunningApplication::WindowOwners index;
    index.assign(owners);
    for (auto _ : state) benchmark::DoNotOptimize(index.candidates(stacking, 1000 + static_cast<pid_t>(count / 4)));
}
BENCHMARK(BM_WindowOwnersCandidates)->Arg(40)->Arg(400);

// The three beats of the idle process (5 s, 5 s, 2 s) run for a simulated hour.
void BM_AlignedTimerSetHour(benchmark::State& state) {
    for (auto _ : state) {
        AlignedTimerSet set;
        set.add(5.0, 0.3);
        set.add(5.0, 1.7);
        set.add(2.0, 0.3);
        std::size_t fired = 0;
        while (auto due = set.nextDue()) {
            if (*due > 3600.0) break;
            fired += set.fireDue(*due).size();
        }
        benchmark::DoNotOptimize(fired);
    }
}
BENCHMARK(BM_AlignedTimerSetHour);

}  // namespace
