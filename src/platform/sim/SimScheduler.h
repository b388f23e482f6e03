// Deterministic virtual-time scheduler: every queue runs on the calling thread, in time order.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "platform/Scheduler.h"

namespace pavlune::platform::sim {

class SimScheduler : public Scheduler, public std::enable_shared_from_this<SimScheduler> {
public:
    void post(Task task) override;
    void postAfter(double seconds, Task task) override;
    std::shared_ptr<TimerHandle> repeatingTimer(double seconds, Task task) override;
    void background(Qos qos, Task task, double delaySeconds = 0.0) override;
    std::shared_ptr<SerialQueue> makeSerialQueue(const std::string& label, Qos qos) override;
    double now() const override { return now_; }

    // Runs every task due now, including tasks they post for now. Returns how many ran.
    std::size_t runUntilIdle();
    // Moves the clock forward, running each task at its due time in order.
    std::size_t advance(double seconds);
    // Tasks waiting, timers' next ticks included.
    std::size_t pendingCount() const { return queue_.size(); }
    // Labels of the serial queues made so far.
    const std::map<std::string, Qos>& serialQueues() const { return serialQueues_; }

private:
    struct Key {
        double time;
        std::uint64_t sequence;
        bool operator<(const Key& other) const {
            return time != other.time ? time < other.time : sequence < other.sequence;
        }
    };
    class SimTimer;
    void schedule(double at, Task task);
    void arm(const std::shared_ptr<SimTimer>& timer);
    bool runNextDue(double limit);

    double now_ = 0.0;
    std::uint64_t nextSequence_ = 0;
    std::map<Key, Task> queue_;
    std::map<std::string, Qos> serialQueues_;
};

}  // namespace pavlune::platform::sim
