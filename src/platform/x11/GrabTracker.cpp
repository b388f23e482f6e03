// One foreign keyboard grab at a time: started, ended, promoted when its key is up, corrected by the probe.
#include "platform/x11/GrabTracker.h"

namespace pavlune::platform::x11 {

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
    } else if (!grab_) {
        grab_ = Grab{Origin::foreign, std::nullopt};  // a grab that began before we watched
    } else if (grab_->origin == Origin::passiveKey) {
        grab_->origin = Origin::foreign;  // still held after its key: its holder keeps it
    }
    // A grab of our own (an open menu of ours) stays ours: the probe cannot tell holders apart.
    publish();
}

void GrabTracker::setHooks(Hooks hooks) {
    std::lock_guard lock(mutex_);
    hooks_ = std::move(hooks);
}

void GrabTracker::confirmState() {
    std::function<void()> probe;
    {
        std::lock_guard lock(mutex_);
        probe = hooks_.probe;
    }
    if (probe) probe();
}

bool GrabTracker::isScreenCovered() {
    std::function<bool()> covered;
    {
        std::lock_guard lock(mutex_);
        if (!grab_ || grab_->origin != Origin::foreign) return false;
        covered = hooks_.screenCovered;
    }
    return covered && covered();
}

std::optional<GrabTracker::Origin> GrabTracker::heldOrigin() const {
    std::lock_guard lock(mutex_);
    if (!grab_) return std::nullopt;
    return grab_->origin;
}

std::optional<GrabTracker::Window> GrabTracker::holderWindow() const {
    std::lock_guard lock(mutex_);
    if (!grab_ || grab_->origin != Origin::foreign) return std::nullopt;
    return grab_->window;
}

std::optional<pid_t> GrabTracker::holderPID() {
    auto window = holderWindow();
    std::function<std::optional<pid_t>(Window)> owner;
    {
        std::lock_guard lock(mutex_);
        owner = hooks_.windowOwner;
    }
    if (!window || !owner) return std::nullopt;
    return owner(*window);
}

}  // namespace pavlune::platform::x11
