// Keeps timers precise while the panel is up: the thread's timer slack drops to 1 ns and is restored after.
#pragma once

#include <optional>

namespace pavlune {

class LatencyActivity {
public:
    LatencyActivity() = default;
    LatencyActivity(const LatencyActivity&) = delete;
    LatencyActivity& operator=(const LatencyActivity&) = delete;
    ~LatencyActivity() { end(); }

    // Does nothing while already held (the saved slack stays the one from before the first begin).
    void begin();
    void end();
    bool isHeld() const { return savedSlack_.has_value(); }

private:
    std::optional<long> savedSlack_;
};

}  // namespace pavlune
