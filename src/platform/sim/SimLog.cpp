// Captured log lines.
#include "platform/sim/SimLog.h"

namespace pavlune::platform::sim {

// Collects written lines in order in one vector, and every method takes the same mutex, so writers
// and readers may be on different threads.
void SimLog::write(const std::string& line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
}

std::vector<std::string> SimLog::lines() const {
    std::lock_guard lock(mutex_);
    // The copy is made before the lock is released, so later writes leave the caller's list alone.
    return lines_;
}

std::size_t SimLog::count(const std::string& fragment) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    // A line counts once however often it holds the fragment.
    for (const auto& line : lines_)
        if (line.find(fragment) != std::string::npos) ++n;
    return n;
}

void SimLog::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

}  // namespace pavlune::platform::sim
