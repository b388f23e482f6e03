// The switcher list's MRU ordering and an unchanged rescan of the running applications.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

#include "model/MruOrder.h"
#include "model/RunningAppProvider.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimImage.h"

namespace {

using pavlune::AppInfo;
using pavlune::MruOrder;
using pavlune::RunningAppProvider;

// Times the ordering of running applications by a long list of stored keys, and a rescan in which
// no process has changed. The provider's ordering and a plain linear search work on equal input
// from makeMruInput, so their figures can be compared. The rescan runs against a simulated desktop
// and hands the table of one untimed scan to every timed one.
struct MruInput {
    std::vector<AppInfo> apps;
    std::vector<std::string> mruOrder;
    std::vector<std::string> hidden;
    pid_t active = 0;
};

// 100 running applications; 1,000 stored keys, the running ones scattered among keys of
// applications that have quit; 10 hidden.
MruInput makeMruInput() {
    MruInput input;
    auto icon = pavlune::platform::sim::SimImage::named("icon");
    for (int i = 0; i < 100; ++i) {
        input.apps.push_back(AppInfo{"Application " + std::to_string(i), icon, static_cast<pid_t>(1000 + i),
                                     "org.example.app" + std::to_string(i), std::nullopt});
    }
    // The 100 keys of running applications come from mruKey, so that they match; the 900 added
    // next belong to no application in the list.
    for (const auto& app : input.apps) input.mruOrder.push_back(MruOrder::mruKey(app));
    for (int i = 0; i < 900; ++i) input.mruOrder.push_back("org.example.gone" + std::to_string(i) + ":Gone " + std::to_string(i));
    // The fixed seed gives both ordering benchmarks the same shuffled list.
    std::shuffle(input.mruOrder.begin(), input.mruOrder.end(), std::mt19937(7));
    // Hides applications 0, 9, 18 and so on up to 81, which leaves 90 visible.
    for (int i = 0; i < 10; ++i) input.hidden.push_back(MruOrder::mruKey(input.apps[static_cast<std::size_t>(i * 9)]));
    // Process 1050 is application 50. It is not a multiple of 9, so the active application is not
    // hidden and has to be moved to the front.
    input.active = 1050;
    return input;
}

void BM_OrderByMru_1000Keys_100Apps(benchmark::State& state) {
    const auto input = makeMruInput();
    for (auto _ : state) {
        benchmark::DoNotOptimize(RunningAppProvider::orderByMru(input.apps, input.mruOrder, input.hidden, input.active));
    }
}
BENCHMARK(BM_OrderByMru_1000Keys_100Apps);

// The straightforward form (linear pool search per stored key), for comparison.
void BM_OrderByMruLinearSearch_1000Keys_100Apps(benchmark::State& state) {
    const auto input = makeMruInput();
    for (auto _ : state) {
        std::vector<AppInfo> pool;
        for (const auto& app : input.apps) {
            if (std::find(input.hidden.begin(), input.hidden.end(), MruOrder::mruKey(app)) == input.hidden.end()) {
                pool.push_back(app);
            }
        }
        std::vector<AppInfo> result;
        // Each stored key walks the pool and builds a key for every application it passes. The 900
        // keys without an application and the 10 hidden ones walk all that is left and find
        // nothing.
        for (const auto& key : input.mruOrder) {
            auto found = std::find_if(pool.begin(), pool.end(), [&](const AppInfo& app) { return MruOrder::mruKey(app) == key; });
            if (found != pool.end()) {
                result.push_back(*found);
                // Taking the match out shortens later searches and keeps a repeated key from
                // listing the application twice.
                pool.erase(found);
            }
        }
        // Applications without a stored key would follow in their original order; with this input
        // the pool is already empty.
        result.insert(result.end(), pool.begin(), pool.end());
        auto active = std::find_if(result.begin(), result.end(), [&](const AppInfo& app) { return app.pid == input.active; });
        // Moves the active application to the front and shifts those before it by one: A B X C
        // becomes X A B C.
        if (active != result.end()) std::rotate(result.begin(), active, active + 1);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_OrderByMruLinearSearch_1000Keys_100Apps);

// 300 processes, a third of them regular applications, none changed since the last scan.
void BM_RescanUnchanged_300Processes(benchmark::State& state) {
    pavlune::platform::sim::SimDesktop desktop;
    desktop.install();
    for (pid_t pid = 100; pid < 400; ++pid) {
        auto app = desktop.workspace->makeApp(pid, "Process " + std::to_string(pid),
                                              "org.example.process" + std::to_string(pid));
        // Of the process numbers 100 to 399, the 100 multiples of three, from 102 to 399, keep the
        // policy makeApp gave them.
        if (pid % 3 != 0) app->policy = pavlune::platform::ActivationPolicy::accessory;
        desktop.workspace->add(app);
    }
    // The first scan starts from an empty table and stays outside the timing. Each timed scan gets
    // this same table, and its result is dropped.
    const auto table = RunningAppProvider::scan({});
    for (auto _ : state) benchmark::DoNotOptimize(RunningAppProvider::scan(table));
    pavlune::platform::installServices({});
}
BENCHMARK(BM_RescanUnchanged_300Processes);

}  // namespace
