// Main queue on Qt's event loop; global queues on a thread pool; serial queues on their own thread.
#include "platform/qt/QtScheduler.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "platform/AlignedTimerSet.h"
#include "platform/Log.h"

namespace pavlune::platform::qt {

namespace {

int toMilliseconds(double seconds) {
    if (seconds <= 0) return 0;
    return static_cast<int>(seconds * 1000.0 + 0.5);
}

// Every repeating timer of the scheduler, on one grid (AlignedTimerSet) and one Qt timer armed for the next
// instant any of them is due: timers whose periods meet wake the process once. Main thread only.
class RepeatingTimers : public std::enable_shared_from_this<RepeatingTimers> {
public:
    explicit RepeatingTimers(std::function<double()> now) : now_(std::move(now)) {}
    ~RepeatingTimers() { delete driver_.data(); }

    void add(AlignedTimerSet::Id* id, double seconds, std::shared_ptr<std::atomic<bool>> valid, Task task) {
        *id = set_.add(seconds, now_());
        tasks_[*id] = Entry{std::move(valid), std::move(task)};
        arm();
    }
    void remove(AlignedTimerSet::Id id) {
        set_.remove(id);
        tasks_.erase(id);
        arm();
    }

private:
    struct Entry {
        std::shared_ptr<std::atomic<bool>> valid;
        Task task;
    };

    void arm() {
        if (!driver_) {
            // Owned by the application too, so it never outlives the event loop it runs on.
            driver_ = new QTimer(QCoreApplication::instance());
            driver_->setSingleShot(true);
            driver_->setTimerType(Qt::PreciseTimer);
            QObject::connect(driver_, &QTimer::timeout, driver_, [weak = weak_from_this()] {
                if (auto self = weak.lock()) self->fire();
            });
        }
        const auto due = set_.nextDue();
        if (!due) {
            driver_->stop();
            return;
        }
        driver_->start(std::max(0, static_cast<int>(std::ceil((*due - now_()) * 1000.0))));
    }
    void fire() {
        for (AlignedTimerSet::Id id : set_.fireDue(now_())) {
            auto it = tasks_.find(id);
            if (it == tasks_.end()) continue;
            if (!it->second.valid->load()) {
                set_.remove(id);
                tasks_.erase(it);
                continue;
            }
            // A copy: the task may invalidate timers, this one included.
            Task task = it->second.task;
            if (task) task();
        }
        arm();
    }

    std::function<double()> now_;
    AlignedTimerSet set_;
    std::map<AlignedTimerSet::Id, Entry> tasks_;
    QPointer<QTimer> driver_;
};

class QtTimerHandle : public TimerHandle {
public:
    QtTimerHandle(std::weak_ptr<RepeatingTimers> timers, std::shared_ptr<AlignedTimerSet::Id> id)
        : timers_(std::move(timers)), id_(std::move(id)) {}
    void invalidate() override {
        if (!valid_->exchange(false)) return;
        // The timers live on the main thread; the timer leaves them there.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [timers = timers_, id = id_] {
                if (auto self = timers.lock(); self && *id != 0) self->remove(*id);
            },
            Qt::QueuedConnection);
    }
    bool isValid() const override { return valid_->load(); }
    const std::shared_ptr<std::atomic<bool>>& validFlag() const { return valid_; }

private:
    std::weak_ptr<RepeatingTimers> timers_;
    std::shared_ptr<AlignedTimerSet::Id> id_;
    std::shared_ptr<std::atomic<bool>> valid_ = std::make_shared<std::atomic<bool>>(true);
};

// Background work runs off the main thread: an exception that left it would end the switcher, so it ends only
// the task, with a line in the log.
void runGuarded(Task& task) {
    try {
        if (task) task();
    } catch (const std::exception& error) {
        platform::log(std::string("[Pavlune] A background task failed: ") + error.what());
    } catch (...) {
        platform::log("[Pavlune] A background task failed");
    }
}

// One thread draining a FIFO; the thread ends when the queue object goes away.
class ThreadSerialQueue : public SerialQueue {
public:
    ThreadSerialQueue(std::string label, Qos qos) : label_(std::move(label)) {
        thread_ = std::thread([this, qos] {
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
                if (tasks_.empty()) return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            runGuarded(task);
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
    std::chrono::steady_clock::time_point origin = std::chrono::steady_clock::now();
    std::shared_ptr<RepeatingTimers> repeating;
};

QtScheduler::QtScheduler() : impl_(std::make_unique<Impl>()) {
    impl_->repeating = std::make_shared<RepeatingTimers>([this] { return now(); });
}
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
    auto id = std::make_shared<AlignedTimerSet::Id>(0);
    auto handle = std::make_shared<QtTimerHandle>(impl_->repeating, id);
    // A period too short for the grid to mean anything runs as a plain timer would: from now on.
    const double interval = seconds > 0.001 ? seconds : 0.001;
    // Registered on the main thread, where the timers run; a handle invalidated before that never fires.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [timers = std::weak_ptr<RepeatingTimers>(impl_->repeating), id, interval, valid = handle->validFlag(),
         task = std::move(task)]() mutable {
            auto self = timers.lock();
            if (!self || !valid->load()) return;
            self->add(id.get(), interval, valid, std::move(task));
        },
        Qt::QueuedConnection);
    return handle;
}

void QtScheduler::background(Qos qos, Task task, double delaySeconds) {
    auto start = [qos, task = std::move(task)]() mutable {
        // Priorities of pooled threads are left alone: the pool reuses threads across queues.
        (void)qos;
        QThreadPool::globalInstance()->start([task = std::move(task)]() mutable { runGuarded(task); });
    };
    if (delaySeconds <= 0) start();
    else postAfter(delaySeconds, std::move(start));
}

std::shared_ptr<SerialQueue> QtScheduler::makeSerialQueue(const std::string& label, Qos qos) {
    return std::make_shared<ThreadSerialQueue>(label, qos);
}

double QtScheduler::now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - impl_->origin).count();
}

}  // namespace pavlune::platform::qt
