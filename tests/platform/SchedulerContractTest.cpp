// One body per scheduler behaviour, run on the virtual-time scheduler and on Qt's event loop alike.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Scheduler.h"
#include "platform/qt/QtScheduler.h"
#include "platform/sim/SimScheduler.h"

namespace pavlune::platform {
namespace {

// Virtual time: waiting costs nothing and every run is the same.
class SimBackend {
public:
    Scheduler& scheduler() { return *scheduler_; }
    void runFor(double seconds) { scheduler_->advance(seconds); }
    // Tasks that are already due run first, without moving the clock. After that, virtual time
    // advances in steps of 0.01 s, so a limit of 5 s means roughly 500 steps and hardly any real
    // waiting.
    bool runUntil(const std::function<bool()>& done, double limitSeconds) {
        scheduler_->runUntilIdle();
        for (double waited = 0; !done() && waited < limitSeconds; waited += 0.01) scheduler_->advance(0.01);
        return done();
    }

private:
    std::shared_ptr<sim::SimScheduler> scheduler_ = std::make_shared<sim::SimScheduler>();
};

// The real one: the main queue is Qt's event loop on this thread, the rest are real threads.
class QtBackend {
public:
    QtBackend() {
        // Qt allows one application object per process, so it is created on first use and shared
        // by later tests. It keeps references to argc and argv, which therefore have to be static
        // as well.
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "scheduler-contract";
            static char* argv[] = {name, nullptr};
            static QCoreApplication app(argc, argv);
        }
        scheduler_ = std::make_unique<qt::QtScheduler>();
    }
    Scheduler& scheduler() { return *scheduler_; }
    void runFor(double seconds) {
        // A condition that is never true keeps the event loop running for the full time, so timers
        // that should stay silent get their chance to fire.
        runUntil([] { return false; }, seconds);
    }
    bool runUntil(const std::function<bool()>& done, double limitSeconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
        // The condition is checked between short rounds of event processing. Tasks for the main
        // queue can run only during those rounds, because this thread is also the event loop's
        // thread.
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        return done();
    }

private:
    std::unique_ptr<qt::QtScheduler> scheduler_;
};

template <typename Backend>
class SchedulerContract : public ::testing::Test {
protected:
    // Each test gets a new fixture and with it a new scheduler, so tasks and timers do not carry
    // over through the backend.
    Backend backend;
    Scheduler& scheduler() { return backend.scheduler(); }
};

using Backends = ::testing::Types<SimBackend, QtBackend>;
class BackendNames {
public:
    // The integer is the type's index, which the naming does not need. The result becomes part of
    // the test name and tells a failure on virtual time from one on Qt.
    template <typename T>
    static std::string GetName(int) {
        return std::is_same_v<T, SimBackend> ? "Sim" : "Qt";
    }
};
TYPED_TEST_SUITE(SchedulerContract, Backends, BackendNames);

TYPED_TEST(SchedulerContract, PostedTasksRunAfterTheCurrentTaskInPostingOrder) {
    std::vector<std::string> ran;
    this->scheduler().post([&] {
        ran.push_back("a");
        // This task is queued while b is already waiting, so it runs after b and not straight
        // after "a ends".
        this->scheduler().post([&] { ran.push_back("posted by a"); });
        ran.push_back("a ends");
    });
    this->scheduler().post([&] { ran.push_back("b"); });
    EXPECT_TRUE(ran.empty()) << "post must never run inline";
    ASSERT_TRUE(this->backend.runUntil([&] { return ran.size() == 4; }, 5.0));
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "a ends", "b", "posted by a"}));
}

TYPED_TEST(SchedulerContract, DelayedTasksRunInDeadlineOrderAndNeverEarly) {
    std::vector<std::string> ran;
    const double start = this->scheduler().now();
    double sawLate = -1;
    // The tasks are posted in the reverse of their expected order, so running them in posting
    // order would fail.
    this->scheduler().postAfter(0.20, [&] {
        ran.push_back("late");
        sawLate = this->scheduler().now() - start;
    });
    this->scheduler().postAfter(0.05, [&] { ran.push_back("early"); });
    this->scheduler().post([&] { ran.push_back("now"); });
    ASSERT_TRUE(this->backend.runUntil([&] { return ran.size() == 3; }, 5.0));
    EXPECT_EQ(ran, (std::vector<std::string>{"now", "early", "late"}));
    // Allows 10 ms below the requested 0.20 s for timer rounding on the real event loop.
    EXPECT_GE(sawLate, 0.19);
}

TYPED_TEST(SchedulerContract, RepeatingTimerStopsForGoodWhenInvalidatedFromItsOwnTick) {
    int ticks = 0;
    std::shared_ptr<TimerHandle> timer;
    // The callback captures the variable by reference, because the handle is assigned only after
    // repeatingTimer() returns.
    timer = this->scheduler().repeatingTimer(0.02, [&] {
        if (++ticks == 3) timer->invalidate();
    });
    EXPECT_TRUE(timer->isValid());
    ASSERT_TRUE(this->backend.runUntil([&] { return ticks >= 3; }, 5.0));
    // Runs on for 0.15 s, room for seven more ticks of 0.02 s, so a timer that had survived its
    // invalidation would raise the count.
    this->backend.runFor(0.15);
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(timer->isValid());
}

TYPED_TEST(SchedulerContract, TimerInvalidatedBeforeItsFirstTickNeverFires) {
    int ticks = 0;
    auto timer = this->scheduler().repeatingTimer(0.02, [&] { ++ticks; });
    timer->invalidate();
    this->backend.runFor(0.1);
    EXPECT_EQ(ticks, 0);
}

TYPED_TEST(SchedulerContract, BackgroundWorkHandsItsResultToTheMainQueue) {
    const auto mainThread = std::this_thread::get_id();
    std::vector<int> results;
    bool resultsOnMain = true;
    for (int value : {1, 2, 3}) {
        // The loop variable is copied, since the task may run after its iteration has ended. The
        // other captures refer to locals of the test, which waits below for all three results.
        this->scheduler().background(Qos::utility, [&, value] {
            const int doubled = value * 2;
            // Only tasks on the main queue touch results, so the vector needs no lock even when
            // the doubling happens on other threads.
            this->scheduler().post([&, doubled] {
                resultsOnMain = resultsOnMain && std::this_thread::get_id() == mainThread;
                results.push_back(doubled);
            });
        });
    }
    ASSERT_TRUE(this->backend.runUntil([&] { return results.size() == 3; }, 5.0));
    // Background tasks may finish in any order on real threads, so the values are sorted before
    // the comparison.
    std::sort(results.begin(), results.end());
    EXPECT_EQ(results, (std::vector<int>{2, 4, 6}));
    EXPECT_TRUE(resultsOnMain);
}

TYPED_TEST(SchedulerContract, SerialQueueRunsItsTasksOneAfterAnotherInOrder) {
    auto queue = this->scheduler().makeSerialQueue("contract.serial", Qos::utility);
    // Touched only from the queue's tasks: the queue's own ordering is what keeps this safe.
    auto order = std::make_shared<std::vector<int>>();
    std::vector<int> seen;
    for (int i = 0; i < 20; ++i) queue->async([order, i] { order->push_back(i); });
    // Queued last, this task copies the list once all 20 numbers are in it. The copy then goes
    // through post(), so seen is written and read on the main thread only.
    queue->async([this, order, &seen] {
        auto copy = *order;
        this->scheduler().post([&seen, copy] { seen = copy; });
    });
    ASSERT_TRUE(this->backend.runUntil([&] { return seen.size() == 20; }, 5.0));
    for (int i = 0; i < 20; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
}

}  // namespace
}  // namespace pavlune::platform
