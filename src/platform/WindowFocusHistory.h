// Which windows had the focus, most recent first: the order an application's windows are offered in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/WindowService.h"

namespace pavlune::platform {

// Fed on the main thread by the workspace as the focus moves; read from any thread.
class WindowFocusHistory {
public:
    // Windows remembered; the oldest are forgotten beyond this (they sort among the never-focused ones).
    static constexpr std::size_t capacity = 512;

    void focused(std::uint64_t window);
    // The windows that had the focus, most recent first, then the rest in the order given.
    std::vector<AppWindowRef> ordered(std::vector<AppWindowRef> frontToBack) const;
    // The remembered windows, most recent first.
    std::vector<std::uint64_t> recent() const;

private:
    mutable std::mutex mutex_;
    std::deque<std::uint64_t> recent_;
};

}  // namespace pavlune::platform
