// The real scheduler: Qt's event loop for the main queue and timers, a thread pool and serial threads for the rest.
#pragma once

#include <memory>

#include "platform/Scheduler.h"

namespace pavlune::platform::qt {

class QtScheduler : public Scheduler {
public:
    // Must be made on the main thread after the QCoreApplication exists.
    QtScheduler();
    ~QtScheduler() override;

    void post(Task task) override;
    void postAfter(double seconds, Task task) override;
    std::shared_ptr<TimerHandle> repeatingTimer(double seconds, Task task) override;
    void background(Qos qos, Task task, double delaySeconds = 0.0) override;
    std::shared_ptr<SerialQueue> makeSerialQueue(const std::string& label, Qos qos) override;
    double now() const override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pavlune::platform::qt
