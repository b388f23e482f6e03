// The focus history of windows and the order it gives an application's windows.
#include "platform/WindowFocusHistory.h"

#include <algorithm>
#include <unordered_map>

namespace pavlune::platform {

// Keeps window identifiers in a deque without duplicates, the latest focus in front, and sorts a
// given window list by position in it. The mutex guards the deque alone: ordered() copies the
// positions into a map under the lock and sorts after releasing it, so the virtual identifier()
// calls run unlocked.
void WindowFocusHistory::focused(std::uint64_t window) {
    std::lock_guard lock(mutex_);
    if (!recent_.empty() && recent_.front() == window) return;
    recent_.erase(std::remove(recent_.begin(), recent_.end(), window), recent_.end());
    recent_.push_front(window);
    if (recent_.size() > capacity) recent_.pop_back();
}

std::vector<AppWindowRef> WindowFocusHistory::ordered(std::vector<AppWindowRef> frontToBack) const {
    std::unordered_map<std::uint64_t, std::size_t> rank;
    {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < recent_.size(); ++i) rank.emplace(recent_[i], i);
    }
    auto rankOf = [&](const AppWindowRef& window) {
        auto found = window ? rank.find(window->identifier()) : rank.end();
        // Positions run from 0 to 511, so 512 puts null and unremembered windows last, where the
        // stable sort keeps their given order.
        return found == rank.end() ? capacity : found->second;
    };
    std::stable_sort(frontToBack.begin(), frontToBack.end(),
                     [&](const AppWindowRef& a, const AppWindowRef& b) { return rankOf(a) < rankOf(b); });
    return frontToBack;
}

std::vector<std::uint64_t> WindowFocusHistory::recent() const {
    std::lock_guard lock(mutex_);
    return {recent_.begin(), recent_.end()};
}

}  // namespace pavlune::platform
