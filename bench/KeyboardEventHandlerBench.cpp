// Cost per key event of the tap's state machine, over a realistic mix of gestures and ordinary typing.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/KeyCodes.h"
#include "platform/sim/SimDesktop.h"
#include "settings/Settings.h"
#include "switcher/KeyboardEventHandler.h"

namespace {

using pavlune::KeyboardEventHandler;
using pavlune::platform::KeyEvent;

// Replays one fixed run of key events against the shared keyboard handler and reports the cost per
// event. Bench sets up a simulated desktop whose log discards its lines and whose scheduler only
// stores tasks, then fetches the handler with or without callbacks. One benchmark calls
// handleEvent directly, the other injects the same events through the simulated tap. Both drain
// the stored tasks inside the timed loop, so posted work counts toward the figure.
class NullLog : public pavlune::platform::Log {
public:
    void write(const std::string&) override {}
};

// A main queue that only collects tasks; the benchmark runs them itself after each round.
class CollectingScheduler : public pavlune::platform::Scheduler {
public:
    void post(pavlune::platform::Task task) override { tasks.push_back(std::move(task)); }
    // The delay is dropped: a delayed task waits for the next drain together with the immediate
    // ones.
    void postAfter(double, pavlune::platform::Task task) override { post(std::move(task)); }
    std::shared_ptr<pavlune::platform::TimerHandle> repeatingTimer(double, pavlune::platform::Task) override {
        return nullptr;
    }
    // Background work is discarded and never runs, so it adds nothing to the measured time.
    void background(pavlune::platform::Qos, pavlune::platform::Task, double) override {}
    std::shared_ptr<pavlune::platform::SerialQueue> makeSerialQueue(const std::string&,
                                                                    pavlune::platform::Qos) override {
        return nullptr;
    }
    // The clock stands still, so the difference between two readings is zero.
    double now() const override { return 0.0; }

    void drain() {
        // Tasks run in the order they were posted. Clearing afterwards keeps the vector's
        // capacity, so later rounds of the same size post without reallocating it.
        for (auto& task : tasks) task();
        tasks.clear();
    }
    std::vector<pavlune::platform::Task> tasks;
};

constexpr auto down = pavlune::platform::keyDownEventType, flags = pavlune::platform::flagsChangedEventType;
constexpr auto cmd = pavlune::platform::commandFlag, shift = pavlune::platform::shiftFlag,
               ctrl = pavlune::platform::controlFlag;

// Typing, a Command-C, then a switch: Tab ×3, Shift-Tab, Control, arrows, Q, a digit, release.
constexpr std::uint16_t a = 0, c = 8, h = 4, l = 37, o = 31;
constexpr auto leftCmd = pavlune::platform::leftCmdKeyCode, leftShift = pavlune::platform::leftShiftKeyCode,
               leftCtrl = pavlune::platform::leftCtrlKeyCode, tab = pavlune::platform::tabKeyCode;
constexpr auto right = pavlune::platform::arrowRightKeyCode, downArrow = pavlune::platform::arrowDownKeyCode,
               q = pavlune::platform::qKeyCode, digit2 = pavlune::platform::digitKeyCodes[2];
// The 24 events are one round. The third field is the full modifier state after the event, so
// releasing Shift during the switch still carries cmd. The last event has no flags left, so the
// next round starts with no modifier held.
const std::vector<KeyEvent> sequence = {
    {down, h, 0},           {down, o, 0},           {down, l, 0},                {flags, leftShift, shift},
    {down, a, shift},       {flags, leftShift, 0},  {flags, leftCmd, cmd},       {down, c, cmd},
    {flags, leftCmd, 0},    {flags, leftCmd, cmd},  {down, tab, cmd},            {down, tab, cmd},
    {down, tab, cmd},       {flags, leftShift, cmd | shift}, {down, tab, cmd | shift}, {flags, leftShift, cmd},
    {flags, leftCtrl, cmd | ctrl}, {flags, leftCtrl, cmd}, {down, right, cmd},   {down, downArrow, cmd},
    {down, q, cmd},         {down, c, cmd},         {down, digit2, cmd},         {flags, leftCmd, 0},
};

struct Bench {
    explicit Bench(bool withCallbacks) {
        desktop.install();
        // The desktop is installed first, then two of its services are swapped and the set is
        // installed again. This happens before the shared settings and handler are reset and
        // fetched, so the handler is obtained with the quiet log and collecting scheduler in
        // place.
        desktop.services.log = std::make_shared<NullLog>();
        desktop.services.scheduler = scheduler;
        pavlune::platform::installServices(desktop.services);
        pavlune::Settings::resetShared();
        KeyboardEventHandler::resetShared();
        handler = KeyboardEventHandler::shared();
        if (withCallbacks) {
            // The lambda captures this, so the Bench must stay where it was built while the
            // handler holds the callbacks.
            auto count = [this] { ++callbacks; };
            handler->onCmdTabPressed = handler->onTabPressed = handler->onShiftTabPressed = count;
            handler->onCmdReleased = handler->onEscPressed = handler->onQuitPressed = count;
            handler->onArrowUp = handler->onArrowDown = handler->onArrowLeft = handler->onArrowRight = count;
            handler->onCtrlPressed = handler->onCmdReleasedWithoutKey = count;
            // Adds the number itself so that the argument is used; callbacks is therefore a sum,
            // not an exact count of calls.
            handler->onNumberPressed = [this](int n) { callbacks += n; };
        }
    }
    ~Bench() {
        // The benchmark's own reference goes before the shared one is reset, and the services are
        // emptied last, once handler and settings have been reset.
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
    // The invariant rate multiplies 24 by the iterations and divides by the time; kInvert turns
    // that into seconds per event. A round of 2,400 ns gives 100 ns.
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
// Registers two runs: 0 leaves every callback unset, 1 sets them all.
BENCHMARK(BM_HandleEvent)->ArgName("callbacks")->Arg(0)->Arg(1);

// Through the tap callback: its log line and the lookup of the shared instance included.
void BM_TapCallback(benchmark::State& state) {
    Bench bench(state.range(0) != 0);
    // The handler is started before the tap is fetched, and from there the events enter by inject
    // instead of handleEvent.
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
