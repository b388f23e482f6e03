// Main queue on Qt's event loop; global queues on a thread pool; serial queues on their own thread.
#include "platform/linux/QtScheduler.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace pavlune::platform::linux_ {

namespace {

// Runs tasks in three places: the main thread through Qt's event loop, the shared thread pool, and
// one thread per serial queue. A delayed task is first queued to the main thread, where its timer
// is started; a delayed background task goes the same way and reaches the pool when the timer
// fires. The QCoreApplication must exist before main-thread or delayed work is handed in, and its
// loop must run for that work to happen.
int toMilliseconds(double seconds) {
    if (seconds <= 0) return 0;
    // Adding 0.5 rounds to the nearest millisecond: 0.0166 s is 16.6 ms and becomes 17, while
    // 0.0004 s becomes 0.
    return static_cast<int>(seconds * 1000.0 + 0.5);
}

class QtTimerHandle : public TimerHandle {
public:
    explicit QtTimerHandle(QTimer* timer) : timer_(timer) {}
    // Dropping the handle does not stop the timer, which belongs to the application object; only
    // invalidate() does.
    ~QtTimerHandle() override = default;
    void invalidate() override {
        // The flag changes at once, but the timer stops only when the main loop reaches the call
        // queued below, so the task may still run in between.
        valid_ = false;
        // The timer lives on the main thread; stop and delete it there.
        QPointer<QTimer> timer = timer_;
        // The lambda holds its own QPointer and not `this`, so the handle may be gone by the time
        // it runs. After a second invalidate() the pointer is already null and nothing happens.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [timer] {
                if (timer) {
                    timer->stop();
                    timer->deleteLater();
                }
            },
            Qt::QueuedConnection);
    }
    bool isValid() const override { return valid_; }

private:
    QPointer<QTimer> timer_;
    std::atomic<bool> valid_{true};
};

// One thread draining a FIFO; the thread ends when the queue object goes away.
class ThreadSerialQueue : public SerialQueue {
public:
    ThreadSerialQueue(std::string label, Qos qos) : label_(std::move(label)) {
        // Started in the constructor body, when the mutex, the condition and the deque that run()
        // uses at once already exist.
        thread_ = std::thread([this, qos] {
            // Linux allows 15 characters and a terminator in a thread name and refuses longer
            // ones, hence the cut.
            pthread_setname_np(pthread_self(), label_.substr(0, 15).c_str());
            if (qos == Qos::background) {
                // Lowest scheduling weight for background work.
                struct sched_param param {};
                pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
            }
            run();
        });
    }
    ~ThreadSerialQueue() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        // The join waits until run() has worked off everything still queued, so destroying a queue
        // can take as long as its remaining tasks.
        if (thread_.joinable()) thread_.join();
    }
    void async(Task task) override {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        wake_.notify_one();
    }

private:
    void run() {
        for (;;) {
            Task task;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
                // Waking with no task means stopping_ is set. Because the deque is tested and not
                // the flag, tasks queued before the end still run.
                if (tasks_.empty()) return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            // Runs with the mutex released, so a task may call async() on its own queue without a
            // deadlock.
            if (task) task();
        }
    }

    std::string label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace

struct QtScheduler::Impl {
    // The steady clock does not jump when the system time is changed, so now() never goes
    // backwards.
    std::chrono::steady_clock::time_point origin = std::chrono::steady_clock::now();
};

QtScheduler::QtScheduler() : impl_(std::make_unique<Impl>()) {}
QtScheduler::~QtScheduler() = default;

void QtScheduler::post(Task task) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
}

void QtScheduler::postAfter(double seconds, Task task) {
    // Timers must be started on the main thread.
    post([ms = toMilliseconds(seconds), task = std::move(task)]() mutable {
        QTimer::singleShot(ms, Qt::PreciseTimer, QCoreApplication::instance(), std::move(task));
    });
}

std::shared_ptr<TimerHandle> QtScheduler::repeatingTimer(double seconds, Task task) {
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(toMilliseconds(seconds));
    // With the timer as context object, the task runs on the timer's thread and the connection
    // ends with the timer.
    QObject::connect(timer, &QTimer::timeout, timer, std::move(task));
    timer->moveToThread(QCoreApplication::instance()->thread());
    // A QTimer has to be started on the thread it lives on, so the start is queued there.
    QMetaObject::invokeMethod(timer, qOverload<>(&QTimer::start), Qt::QueuedConnection);
    return std::make_shared<QtTimerHandle>(timer);
}

void QtScheduler::background(Qos qos, Task task, double delaySeconds) {
    auto start = [qos, task = std::move(task)]() mutable {
        // Priorities of pooled threads are left alone: the pool reuses threads across queues.
        (void)qos;
        QThreadPool::globalInstance()->start(std::move(task));
    };
    // After a delay, the main thread only hands the task to the pool and does not run it.
    if (delaySeconds <= 0) start();
    else postAfter(delaySeconds, std::move(start));
}

std::shared_ptr<SerialQueue> QtScheduler::makeSerialQueue(const std::string& label, Qos qos) {
    return std::make_shared<ThreadSerialQueue>(label, qos);
}

double QtScheduler::now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - impl_->origin).count();
}

}  // namespace pavlune::platform::linux_
