// The Secure Input poll with no grab held, and the culprit search over the real /proc.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>

#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/freedesktop/AtspiPasswordFields.h"
#include "platform/x11/GrabTracker.h"
#include "platform/posix/LinuxProcessTable.h"
#include "platform/sim/SimDesktop.h"
#include "secureinput/SecureInputMonitor.h"

namespace {

using pavlune::SecureInputMonitor;
using pavlune::platform::freedesktop::AtspiPasswordFields;
using pavlune::platform::x11::GrabTracker;
using pavlune::platform::posix::LinuxProcessTable;

// One timer tick of the monitor, answered by the grab tracker as the desktop runs it (no round trip).
// The figure includes the simulated scheduler re-arming its timer.
void BM_SecureInputPollWithoutGrab(benchmark::State& state) {
    pavlune::platform::sim::SimDesktop desktop;
    desktop.services.secureInput = std::make_shared<GrabTracker>();
    desktop.install();
    pavlune::platform::services().secureInput = desktop.services.secureInput;
    auto monitor = SecureInputMonitor::create();
    monitor->start();
    for (auto _ : state) desktop.scheduler->advance(monitor->checkInterval);
    if (monitor->enabledSince) state.SkipWithError("a grab was seen");
    pavlune::platform::installServices({});
}
BENCHMARK(BM_SecureInputPollWithoutGrab);

// Just the tracker's answer, for comparison.
void BM_GrabTrackerRead(benchmark::State& state) {
    GrabTracker tracker;
    for (auto _ : state) benchmark::DoNotOptimize(tracker.isSecureInputEnabled());
}
BENCHMARK(BM_GrabTrackerRead);

std::size_t procEntries() {
    std::size_t count = 0;
    if (DIR* dir = ::opendir("/proc")) {
        while (dirent* entry = ::readdir(dir)) count += entry->d_name[0] >= '0' && entry->d_name[0] <= '9';
        ::closedir(dir);
    }
    return count;
}

// The whole search as it runs when a grab becomes stuck, with no accessibility bus and no holder
// named: every process's executable path read once, about 300 processes in all.
void BM_IdentifyCulpritOverProc(benchmark::State& state) {
    std::vector<pid_t> children;
    while (procEntries() < 300) {
        pid_t child = ::fork();
        if (child == 0) {
            ::pause();
            ::_exit(0);
        }
        if (child < 0) break;
        children.push_back(child);
    }
    pavlune::platform::Services services;
    services.processes = std::make_shared<LinuxProcessTable>();
    services.secureInput = std::make_shared<GrabTracker>();
    pavlune::platform::installServices(services);
    state.counters["processes"] = static_cast<double>(procEntries());
    for (auto _ : state) benchmark::DoNotOptimize(SecureInputMonitor::identifyCulprit());
    pavlune::platform::installServices({});
    for (pid_t child : children) ::kill(child, SIGKILL);
    for (pid_t child : children) ::waitpid(child, nullptr, 0);
}
BENCHMARK(BM_IdentifyCulpritOverProc)->Unit(benchmark::kMillisecond);

// The whole search with applications on the accessibility bus, none with a focused password field and one
// of them stopped (it never answers): its 0.3 s timeout bounds the walk. scripts/bench-secure-input.sh starts
// the bus and the applications and sets PAVLUNE_BENCH_ACCESSIBILITY_APPS to their number.
void BM_IdentifyCulpritWithAccessibilityBus(benchmark::State& state) {
    const char* expected = std::getenv("PAVLUNE_BENCH_ACCESSIBILITY_APPS");
    if (!expected) {
        state.SkipWithError("needs the accessibility bus of scripts/bench-secure-input.sh");
        return;
    }
    static int argc = 1;
    static char name[] = "pavlune_bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    pavlune::platform::Services services;
    services.processes = std::make_shared<LinuxProcessTable>();
    services.secureInput = std::make_shared<GrabTracker>();
    auto fields = std::make_shared<AtspiPasswordFields>();
    services.passwordFields = fields;
    pavlune::platform::installServices(services);
    state.counters["applications"] = static_cast<double>(fields->applications().size());
    for (auto _ : state) benchmark::DoNotOptimize(SecureInputMonitor::identifyCulprit());
    pavlune::platform::installServices({});
}
BENCHMARK(BM_IdentifyCulpritWithAccessibilityBus)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
