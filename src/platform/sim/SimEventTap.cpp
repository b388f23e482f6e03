// A scripted keyboard tap for tests.
#include "platform/sim/SimEventTap.h"

#include <algorithm>

namespace pavlune::platform::sim {

// Takes no lock itself: callers already hold mutex_, and locking a std::mutex twice on one thread
// is not allowed.
void SimEventTap::record(Operation operation) { operations_.push_back(operation); }

void SimEventTap::setEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    enabled_ = enabled;
    // Recorded even when the state does not change, so repeated enables stay visible to count().
    record(enabled ? Operation::enable : Operation::disable);
}

bool SimEventTap::isEnabled() const {
    std::lock_guard lock(mutex_);
    return enabled_;
}

void SimEventTap::attach() {
    std::lock_guard lock(mutex_);
    attached_ = true;
    record(Operation::attach);
}

void SimEventTap::detach() {
    std::lock_guard lock(mutex_);
    attached_ = false;
    record(Operation::detach);
}

bool SimEventTap::isAttached() const {
    std::lock_guard lock(mutex_);
    return attached_;
}

std::optional<bool> SimEventTap::inject(const KeyEvent& event) {
    {
        std::lock_guard lock(mutex_);
        // Nothing here means the callback was not asked, which is distinct from false, where it
        // swallowed the event. Without a callback an active tap lets the event through.
        if (!attached_ || !enabled_) return std::nullopt;
    }
    // Outside the lock: the callback may switch the tap on or off.
    return callback_ ? callback_(event) : true;
}

void SimEventTap::disableBySystem(Disable how) {
    bool deliver = false;
    {
        std::lock_guard lock(mutex_);
        // Not recorded as an operation, so operations() shows only calls made on the tap. The
        // state changes before the notice goes out, so a callback that calls setEnabled(true) in
        // response has the last word.
        enabled_ = false;
        // Decided under the lock but delivered after it is released, because a callback that calls
        // back into the tap would otherwise deadlock.
        deliver = attached_ && how != Disable::silently;
    }
    if (deliver && callback_) {
        KeyEvent notice;
        notice.type = how == Disable::byTimeout ? tapDisabledByTimeoutEventType : tapDisabledByUserInputEventType;
        callback_(notice);
    }
}

std::vector<SimEventTap::Operation> SimEventTap::operations() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, which stays valid while other threads go on recording.
    return operations_;
}

std::size_t SimEventTap::count(Operation operation) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count(operations_.begin(), operations_.end(), operation));
}

std::shared_ptr<EventTap> SimEventTapService::createTap(Callback callback) {
    // Counts failed attempts too, so a test can watch retries while failCreation is set.
    ++attempts_;
    if (failCreation) return nullptr;
    auto tap = std::make_shared<SimEventTap>(std::move(callback));
    // The service keeps its own reference, so tap() still works after the caller has dropped the
    // tap.
    taps_.push_back(tap);
    return tap;
}

}  // namespace pavlune::platform::sim
