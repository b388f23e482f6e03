// The virtual-time scheduler: ordering, delays, repeating timers and weak ownership.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/sim/SimScheduler.h"

namespace pavlune::platform::sim {
namespace {

// Exercises SimScheduler, whose clock moves only when a test advances it. A test queues tasks or
// timers and then calls runUntilIdle() for what is due now, or advance() to let time pass. Both
// run the tasks on the calling thread, so plain local variables can record the order without
// locks. Tasks run by due time and, for equal times, in posting order, with background tasks in
// the same line.
TEST(SimScheduler, RunsTasksInDueTimeThenPostingOrder) {
    auto scheduler = std::make_shared<SimScheduler>();
    std::vector<std::string> ran;
    scheduler->postAfter(2.0, [&] { ran.push_back("2s"); });
    scheduler->post([&] { ran.push_back("a"); });
    scheduler->background(Qos::utility, [&] { ran.push_back("bg"); });
    scheduler->postAfter(1.0, [&] { ran.push_back("1s"); });
    scheduler->post([&] {
        ran.push_back("b");
        scheduler->post([&] { ran.push_back("posted by b"); });
    });
    // Also runs tasks that were posted meanwhile, but leaves the clock alone, so the two delayed
    // tasks stay pending.
    scheduler->runUntilIdle();
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "bg", "b", "posted by b"}));
    scheduler->advance(1.5);
    EXPECT_DOUBLE_EQ(scheduler->now(), 1.5);
    // 1.5 plus 0.5 reaches 2.0 exactly, and a task due at the very end of an advance still runs.
    scheduler->advance(0.5);
    EXPECT_EQ(ran.back(), "2s");
    EXPECT_EQ(scheduler->pendingCount(), 0u);
}

TEST(SimScheduler, DelayedTaskSeesItsOwnDueTime) {
    auto scheduler = std::make_shared<SimScheduler>();
    double seen = -1;
    scheduler->postAfter(10.0, [&] { seen = scheduler->now(); });
    scheduler->advance(90.0);
    // Although the clock is moved by 90 in one call, it stands at 10 while the task runs and
    // reaches 90 only afterwards.
    EXPECT_DOUBLE_EQ(seen, 10.0);
    EXPECT_DOUBLE_EQ(scheduler->now(), 90.0);
}

TEST(SimScheduler, RepeatingTimerTicksUntilInvalidatedEvenFromItsOwnTick) {
    auto scheduler = std::make_shared<SimScheduler>();
    std::vector<double> ticks;
    std::shared_ptr<TimerHandle> timer;
    timer = scheduler->repeatingTimer(5.0, [&] {
        ticks.push_back(scheduler->now());
        if (ticks.size() == 3) timer->invalidate();
    });
    // Twelve ticks of 5 s would fit into 60 s. The third one invalidates the timer, so none
    // follows 15.0.
    scheduler->advance(60.0);
    EXPECT_EQ(ticks, (std::vector<double>{5.0, 10.0, 15.0}));
    EXPECT_FALSE(timer->isValid());
    // An invalidated timer must leave no entry behind, or the count would never return to zero.
    EXPECT_EQ(scheduler->pendingCount(), 0u);
}

TEST(SimScheduler, UnkeptTimerKeepsTicking) {
    auto scheduler = std::make_shared<SimScheduler>();
    int ticks = 0;
    // The returned handle is dropped at once, and the timer still ticks at 2, 4, 6, 8 and 10. Only
    // invalidate() stops a timer, not letting go of its handle.
    scheduler->repeatingTimer(2.0, [&] { ++ticks; });
    scheduler->advance(10.0);
    EXPECT_EQ(ticks, 5);
}

TEST(SimScheduler, TimersInterleaveWithDelayedTasksInTimeOrder) {
    auto scheduler = std::make_shared<SimScheduler>();
    std::vector<std::string> ran;
    auto timer = scheduler->repeatingTimer(2.0, [&] { ran.push_back("t" + std::to_string(int(scheduler->now()))); });
    scheduler->postAfter(3.0, [&] { ran.push_back("once3"); });
    // A single advance has to merge both sources by time: the one-off task at 3 falls between the
    // ticks at 2 and 4.
    scheduler->advance(4.0);
    EXPECT_EQ(ran, (std::vector<std::string>{"t2", "once3", "t4"}));
}

TEST(SimScheduler, WeaklyHeldOwnerGoneMeansTaskDoesNothing) {
    auto scheduler = std::make_shared<SimScheduler>();
    struct Owner {
        int calls = 0;
    };
    auto owner = std::make_shared<Owner>();
    std::weak_ptr<Owner> weak = owner;
    bool ranWithoutOwner = false;
    // The task holds only a weak reference, so waiting in the queue does not keep the owner alive.
    scheduler->postAfter(1.0, [weak, &ranWithoutOwner] {
        if (auto strong = weak.lock()) ++strong->calls;
        else ranWithoutOwner = true;
    });
    // The last strong reference goes before the task is due, so lock() returns null and the other
    // branch runs.
    owner.reset();
    scheduler->advance(1.0);
    EXPECT_TRUE(ranWithoutOwner);
}

TEST(SimScheduler, SerialQueueRunsInOrderAndRecordsItsLabel) {
    auto scheduler = std::make_shared<SimScheduler>();
    auto queue = scheduler->makeSerialQueue("io.pavlune.Pavlune.app-list", Qos::utility);
    std::vector<int> ran;
    for (int i = 0; i < 3; ++i) queue->async([&ran, i] { ran.push_back(i); });
    scheduler->runUntilIdle();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
    // The scheduler keeps the quality of service under the queue's label, so tests can check how a
    // component set up its queue.
    EXPECT_EQ(scheduler->serialQueues().at("io.pavlune.Pavlune.app-list"), Qos::utility);
}

}  // namespace
}  // namespace pavlune::platform::sim
