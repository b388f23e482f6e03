// Grid arithmetic of the shared repeating timers.
#include "platform/AlignedTimerSet.h"

#include <algorithm>
#include <cmath>

namespace pavlune::platform {

double AlignedTimerSet::firstDue(double interval, double now) {
    return static_cast<double>(std::llround((now + interval) / interval)) * interval;
}

AlignedTimerSet::Id AlignedTimerSet::add(double interval, double now) {
    const Id id = nextId_++;
    timers_[id] = Timer{interval, std::llround((now + interval) / interval)};
    return id;
}

void AlignedTimerSet::remove(Id id) { timers_.erase(id); }

std::optional<double> AlignedTimerSet::nextDue() const {
    std::optional<double> earliest;
    for (const auto& [id, timer] : timers_) {
        const double due = timer.due();
        if (!earliest || due < *earliest) earliest = due;
    }
    return earliest;
}

std::vector<AlignedTimerSet::Id> AlignedTimerSet::fireDue(double now) {
    std::vector<Id> fired;
    for (auto& [id, timer] : timers_) {
        if (timer.due() > now + tolerance) continue;
        fired.push_back(id);
        // The next multiple of the interval after now: a late wake-up skips what it missed.
        timer.step = static_cast<std::int64_t>(std::floor((now + tolerance) / timer.interval)) + 1;
    }
    return fired;
}

}  // namespace pavlune::platform
