// Reading a setting the key handler consults on every key press; one step of a slider drag on the real file.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>

#include "platform/posix/JsonFilePreferencesStore.h"
#include "platform/sim/SimDesktop.h"
#include "settings/Settings.h"

namespace {

void BM_ReadShowNumberShortcuts(benchmark::State& state) {
    pavlune::platform::sim::SimDesktop desktop;
    desktop.install();
    pavlune::Settings::resetShared();
    auto& settings = pavlune::Settings::shared();
    for (auto _ : state) benchmark::DoNotOptimize(settings.showNumberShortcuts());
    pavlune::Settings::resetShared();
}
BENCHMARK(BM_ReadShowNumberShortcuts);

// One slider step as the settings window makes it, over the JSON file in a temporary folder: written at once
// (fsync and rename every step) or held as part of the drag's run (written once when it rests).
void BM_SliderStep(benchmark::State& state) {
    const auto write = state.range(0) ? pavlune::Settings::Write::coalesced : pavlune::Settings::Write::now;
    pavlune::platform::sim::SimDesktop desktop;
    desktop.install();
    char pattern[] = "/tmp/pavlune-bench-settings.XXXXXX";
    if (!::mkdtemp(pattern)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    {
        pavlune::platform::posix::JsonFilePreferencesStore store(pattern, "bench");
        pavlune::Settings settings(store.standard());
        double value = 0.1;
        for (auto _ : state) {
            value = value >= 1.0 ? 0.1 : value + 0.001;
            settings.setBackgroundOpacity(value, write);
        }
    }
    std::filesystem::remove_all(pattern);
}
BENCHMARK(BM_SliderStep)->Arg(0)->Arg(1)->ArgName("coalesced");

}  // namespace
