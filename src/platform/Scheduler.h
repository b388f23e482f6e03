// Main queue, timers and background queues behind one interface (real event loop or virtual time).
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace pavlune::platform {

enum class Qos { background, utility, userInitiated };

using Task = std::function<void()>;

// Returned by a repeating timer; the timer stops for good once invalidated.
class TimerHandle {
public:
    virtual ~TimerHandle() = default;
    virtual void invalidate() = 0;
    virtual bool isValid() const = 0;
};

// A queue that runs its tasks one after another, off the main thread.
class SerialQueue {
public:
    virtual ~SerialQueue() = default;
    virtual void async(Task task) = 0;
};

class Scheduler {
public:
    virtual ~Scheduler() = default;

    // Runs the task on the main thread after the current one returns.
    virtual void post(Task task) = 0;
    // Runs the task on the main thread once, `seconds` from now.
    virtual void postAfter(double seconds, Task task) = 0;
    // Runs the task on the main thread every `seconds` until the handle is invalidated.
    virtual std::shared_ptr<TimerHandle> repeatingTimer(double seconds, Task task) = 0;
    // Runs the task on a global concurrent queue of the given priority, `delaySeconds` from now.
    virtual void background(Qos qos, Task task, double delaySeconds = 0.0) = 0;
    // A private serial queue.
    virtual std::shared_ptr<SerialQueue> makeSerialQueue(const std::string& label, Qos qos) = 0;
    // Seconds since an arbitrary fixed point (monotonic).
    virtual double now() const = 0;
};

}  // namespace pavlune::platform
