// Repeating timers on one shared grid of instants, so timers whose periods meet fire in one wake-up.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace pavlune::platform {

// Each timer fires at the whole multiples of its interval on a clock shared by every timer of the set: a 5 s
// timer at 5, 10, 15 ..., a 2 s one at 2, 4, ... 10 ..., so two 5 s timers started at different moments fire
// together, and the 2 s one joins them every 10 s. The first firing is the multiple nearest one interval after
// the start, between half and one and a half intervals away; every later one is exactly one interval apart.
// Plain arithmetic: the owner keeps one system timer armed for nextDue() and calls fireDue() when it expires.
class AlignedTimerSet {
public:
    using Id = std::uint64_t;

    // Timers due within this much of one another are fired in the same wake-up.
    static constexpr double tolerance = 0.010;

    // A timer every `interval` seconds (> 0), started at `now`.
    Id add(double interval, double now);
    void remove(Id id);
    bool empty() const { return timers_.empty(); }

    // The earliest instant any timer is due; nothing when there are none.
    std::optional<double> nextDue() const;
    // The timers due at `now` (within the tolerance), in the order they were added; each is moved to its next
    // instant. A wake-up that came late fires each timer once, never a backlog.
    std::vector<Id> fireDue(double now);

    // The first instant of a timer of `interval` started at `now`.
    static double firstDue(double interval, double now);

private:
    // Due at step × interval: whole steps keep the grid exact however long the timer runs.
    struct Timer {
        double interval;
        std::int64_t step;
        double due() const { return static_cast<double>(step) * interval; }
    };
    Id nextId_ = 1;
    std::map<Id, Timer> timers_;
};

}  // namespace pavlune::platform
