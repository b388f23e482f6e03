// Virtual-time queues and timers for tests.
#include "platform/sim/SimScheduler.h"

#include <stdexcept>

namespace pavlune::platform::sim {

// Runs posted tasks, delayed tasks and timer ticks from one map ordered by due time and then by
// sequence number, on the thread that calls runUntilIdle() or advance(). The virtual clock moves
// only as those calls run, so no real time passes. Serial queues post into the same map, so their
// tasks mix with all others in posting order.
class SimScheduler::SimTimer : public TimerHandle {
public:
    SimTimer(double seconds, Task fn) : interval(seconds), task(std::move(fn)) {}
    void invalidate() override { valid_ = false; }
    bool isValid() const override { return valid_; }

    const double interval;
    const Task task;

private:
    bool valid_ = true;
};

namespace {

class SimSerialQueue : public SerialQueue {
public:
    explicit SimSerialQueue(std::weak_ptr<SimScheduler> scheduler) : scheduler_(std::move(scheduler)) {}
    void async(Task task) override {
        // Once the scheduler is gone the task is dropped without being run.
        if (auto scheduler = scheduler_.lock()) scheduler->post(std::move(task));
    }

private:
    std::weak_ptr<SimScheduler> scheduler_;
};

// A guard against a task that keeps posting itself for "now".
constexpr std::size_t maxTasksPerRun = 1'000'000;

}  // namespace

void SimScheduler::schedule(double at, Task task) {
    // A past time is raised to now so that the clock never steps back for a task. The sequence
    // number keeps tasks with equal times in posting order and their keys distinct.
    queue_.emplace(Key{at < now_ ? now_ : at, nextSequence_++}, std::move(task));
}

void SimScheduler::post(Task task) { schedule(now_, std::move(task)); }

void SimScheduler::postAfter(double seconds, Task task) { schedule(now_ + seconds, std::move(task)); }

void SimScheduler::background(Qos, Task task, double delaySeconds) {
    schedule(now_ + delaySeconds, std::move(task));
}

std::shared_ptr<TimerHandle> SimScheduler::repeatingTimer(double seconds, Task task) {
    auto timer = std::make_shared<SimTimer>(seconds, std::move(task));
    arm(timer);
    return timer;
}

void SimScheduler::arm(const std::shared_ptr<SimTimer>& timer) {
    // The queued task owns the timer, so ticks go on if the caller drops the handle; only
    // invalidate() ends them. A timer of 5 made at time 0 ticks at 5, 10 and 15.
    schedule(now_ + timer->interval, [this, timer] {
        if (!timer->isValid()) return;
        timer->task();
        // Checked again because the task may have invalidated its own timer.
        if (timer->isValid()) arm(timer);
    });
}

std::shared_ptr<SerialQueue> SimScheduler::makeSerialQueue(const std::string& label, Qos qos) {
    serialQueues_[label] = qos;
    return std::make_shared<SimSerialQueue>(weak_from_this());
}

bool SimScheduler::runNextDue(double limit) {
    if (queue_.empty()) return false;
    auto first = queue_.begin();
    if (first->first.time > limit) return false;
    now_ = first->first.time;
    Task task = std::move(first->second);
    // Erased before the task runs, so the task sees a queue without itself and may freely post
    // more.
    queue_.erase(first);
    if (task) task();
    return true;
}

std::size_t SimScheduler::runUntilIdle() {
    std::size_t count = 0;
    while (runNextDue(now_)) {
        if (++count > maxTasksPerRun) throw std::runtime_error("SimScheduler: tasks never settle");
    }
    return count;
}

std::size_t SimScheduler::advance(double seconds) {
    const double target = now_ + seconds;
    std::size_t count = 0;
    while (runNextDue(target)) {
        if (++count > maxTasksPerRun) throw std::runtime_error("SimScheduler: tasks never settle");
    }
    // Ends on the target even if no task was due there. From 10, advance(5) with tasks at 12 and
    // 16 runs the first, stops at 15 and returns 1.
    now_ = target;
    return count;
}

}  // namespace pavlune::platform::sim
