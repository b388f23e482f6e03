// Reading a setting the key handler consults on every key press.
#include <benchmark/benchmark.h>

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

}  // namespace
