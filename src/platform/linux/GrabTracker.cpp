// One foreign keyboard grab at a time: started, ended, promoted when its key is up, corrected by the probe.
#include "platform/linux/GrabTracker.h"

namespace pavlune::platform::linux_ {

void GrabTracker::publish() {
    enabled_.store(grab_ && grab_->origin == Origin::foreign, std::memory_order_relaxed);
}

void GrabTracker::grabStarted(std::optional<Window> window, Origin origin) {
    std::lock_guard lock(mutex_);
    if (grab_ && grab_->origin == origin) {
        if (window) grab_->window = window;
    } else {
        grab_ = Grab{origin, window};
    }
    publish();
}

void GrabTracker::grabEnded() {
    std::lock_guard lock(mutex_);
    grab_.reset();
    publish();
}

void GrabTracker::keysReleased() {
    std::lock_guard lock(mutex_);
    if (grab_ && grab_->origin == Origin::passiveKey) grab_->origin = Origin::foreign;
    publish();
}

void GrabTracker::probeAnswered(bool alreadyGrabbed) {
    std::lock_guard lock(mutex_);
    if (!alreadyGrabbed) {
        grab_.reset();  // nobody else holds the keyboard, whatever the events said
    } else if (!grab_ || grab_->origin != Origin::foreign) {
        grab_ = Grab{Origin::foreign, std::nullopt};  // a grab that began before we watched
    }
    publish();
}

void GrabTracker::confirmState() {
    if (hooks_.probe) hooks_.probe();
}

std::optional<GrabTracker::Window> GrabTracker::holderWindow() const {
    std::lock_guard lock(mutex_);
    if (!grab_ || grab_->origin != Origin::foreign) return std::nullopt;
    return grab_->window;
}

std::optional<pid_t> GrabTracker::holderPID() {
    auto window = holderWindow();
    if (!window || !hooks_.windowOwner) return std::nullopt;
    return hooks_.windowOwner(*window);
}

}  // namespace pavlune::platform::linux_
