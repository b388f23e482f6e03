// Cost per key event of the tap's state machine, over a realistic mix of gestures and ordinary typing.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/sim/SimDesktop.h"
#include "settings/Settings.h"
#include "switcher/KeyboardEventHandler.h"

namespace {

using pavlune::KeyboardEventHandler;
using pavlune::platform::KeyEvent;

class NullLog : public pavlune::platform::Log {
public:
    void write(const std::string&) override {}
};

// A main queue that only collects tasks; the benchmark runs them itself after each round.
class CollectingScheduler : public pavlune::platform::Scheduler {
public:
    void post(pavlune::platform::Task task) override { tasks.push_back(std::move(task)); }
    void postAfter(double, pavlune::platform::Task task) override { post(std::move(task)); }
    std::shared_ptr<pavlune::platform::TimerHandle> repeatingTimer(double, pavlune::platform::Task) override {
        return nullptr;
    }
    void background(pavlune::platform::Qos, pavlune::platform::Task, double) override {}
    std::shared_ptr<pavlune::platform::SerialQueue> makeSerialQueue(const std::string&,
                                                                    pavlune::platform::Qos) override {
        return nullptr;
    }
    double now() const override { return 0.0; }

    void drain() {
        for (auto& task : tasks) task();
        tasks.clear();
    }
    std::vector<pavlune::platform::Task> tasks;
};

constexpr std::uint32_t down = 10, flags = 12;
constexpr std::uint64_t cmd = 0x100000, shift = 0x20000, ctrl = 0x40000;

// Typing, a Command-C, then a switch: Tab ×3, Shift-Tab, Control, arrows, Q, a digit, release.
const std::vector<KeyEvent> sequence = {
    {down, 4, 0},          {down, 31, 0},         {down, 37, 0},           {flags, 56, shift},
    {down, 0, shift},      {flags, 56, 0},        {flags, 55, cmd},        {down, 8, cmd},
    {flags, 55, 0},        {flags, 55, cmd},      {down, 48, cmd},         {down, 48, cmd},
    {down, 48, cmd},       {flags, 56, cmd | shift}, {down, 48, cmd | shift}, {flags, 56, cmd},
    {flags, 59, cmd | ctrl}, {flags, 59, cmd},    {down, 124, cmd},        {down, 125, cmd},
    {down, 12, cmd},       {down, 8, cmd},        {down, 19, cmd},         {flags, 55, 0},
};

struct Bench {
    explicit Bench(bool withCallbacks) {
        desktop.install();
        desktop.services.log = std::make_shared<NullLog>();
        desktop.services.scheduler = scheduler;
        pavlune::platform::installServices(desktop.services);
        pavlune::Settings::resetShared();
        KeyboardEventHandler::resetShared();
        handler = KeyboardEventHandler::shared();
        if (withCallbacks) {
            auto count = [this] { ++callbacks; };
            handler->onCmdTabPressed = handler->onTabPressed = handler->onShiftTabPressed = count;
            handler->onCmdReleased = handler->onEscPressed = handler->onQuitPressed = count;
            handler->onArrowUp = handler->onArrowDown = handler->onArrowLeft = handler->onArrowRight = count;
            handler->onCtrlPressed = handler->onCmdReleasedWithoutKey = count;
            handler->onNumberPressed = [this](int n) { callbacks += n; };
        }
    }
    ~Bench() {
        handler.reset();
        KeyboardEventHandler::resetShared();
        pavlune::Settings::resetShared();
        pavlune::platform::installServices({});
    }

    pavlune::platform::sim::SimDesktop desktop;
    std::shared_ptr<CollectingScheduler> scheduler = std::make_shared<CollectingScheduler>();
    std::shared_ptr<KeyboardEventHandler> handler;
    long callbacks = 0;
};

void setCounters(benchmark::State& state) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * sequence.size()));
    state.counters["per_event"] = benchmark::Counter(
        static_cast<double>(sequence.size()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The state machine alone (the dispatcher), posted tasks run after each round as the main queue would.
void BM_HandleEvent(benchmark::State& state) {
    Bench bench(state.range(0) != 0);
    for (auto _ : state) {
        for (const auto& event : sequence) benchmark::DoNotOptimize(bench.handler->handleEvent(event));
        bench.scheduler->drain();
    }
    benchmark::DoNotOptimize(bench.callbacks);
    setCounters(state);
}
BENCHMARK(BM_HandleEvent)->ArgName("callbacks")->Arg(0)->Arg(1);

// Through the tap callback: its log line and the lookup of the shared instance included.
void BM_TapCallback(benchmark::State& state) {
    Bench bench(state.range(0) != 0);
    bench.handler->start();
    auto tap = bench.desktop.eventTaps->tap();
    for (auto _ : state) {
        for (const auto& event : sequence) benchmark::DoNotOptimize(tap->inject(event));
        bench.scheduler->drain();
    }
    setCounters(state);
}
BENCHMARK(BM_TapCallback)->ArgName("callbacks")->Arg(0)->Arg(1);

}  // namespace
