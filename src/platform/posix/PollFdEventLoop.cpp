// A poll(2) loop with a wake-up eventfd so tasks posted from other threads end the wait.
#include "platform/posix/PollFdEventLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace pavlune::platform::posix {

// Runs posted tasks and the handlers of readable descriptors on whichever thread calls runOnce,
// directly or through runUntil. Tasks and watches share one mutex-guarded state; each round takes
// a snapshot of it, runs the tasks, polls, then calls the handlers with the mutex free. A watch
// holds that state weakly, so it may outlive the loop, and destroying it unregisters its handler.
class PollFdEventLoop::PollWatch : public Watch {
public:
    PollWatch(std::weak_ptr<State> state, int id) : state_(std::move(state)), id_(id) {}
    ~PollWatch() override {
        if (auto state = state_.lock()) {
            std::lock_guard lock(state->mutex);
            state->watches.erase(id_);
        }
    }

private:
    std::weak_ptr<State> state_;
    int id_;
};

PollFdEventLoop::PollFdEventLoop() : wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

PollFdEventLoop::~PollFdEventLoop() {
    if (wakeFd_ >= 0) close(wakeFd_);
}

std::unique_ptr<FdEventLoop::Watch> PollFdEventLoop::watchReadable(int fd, std::function<void()> onReadable) {
    std::lock_guard lock(state_->mutex);
    const int id = state_->nextId++;
    state_->watches.emplace(id, std::make_pair(fd, std::move(onReadable)));
    return std::make_unique<PollWatch>(state_, id);
}

void PollFdEventLoop::post(std::function<void()> task) {
    {
        std::lock_guard lock(state_->mutex);
        state_->tasks.push_back(std::move(task));
    }
    const std::uint64_t one = 1;
    if (wakeFd_ >= 0) {
        [[maybe_unused]] auto written = write(wakeFd_, &one, sizeof one);
    }
}

void PollFdEventLoop::runOnce(std::chrono::milliseconds timeout) {
    std::deque<std::function<void()>> tasks;
    std::vector<pollfd> fds;
    std::vector<int> ids;
    {
        std::lock_guard lock(state_->mutex);
        // Tasks that these post land in the emptied queue and run next round, so a task that
        // reposts itself cannot starve the watches.
        tasks.swap(state_->tasks);
        for (const auto& [id, watch] : state_->watches) {
            fds.push_back({watch.first, POLLIN, 0});
            ids.push_back(id);
        }
    }
    for (auto& task : tasks) task();
    if (!tasks.empty()) timeout = std::chrono::milliseconds(0);
    fds.push_back({wakeFd_, POLLIN, 0});
    if (poll(fds.data(), fds.size(), static_cast<int>(timeout.count())) <= 0) return;
    if (fds.back().revents & POLLIN) {
        std::uint64_t count = 0;
        // Reading resets the eventfd counter, so many posts cost one wake-up; left unread, it
        // would end every later poll at once.
        [[maybe_unused]] auto got = read(wakeFd_, &count, sizeof count);
    }
    for (std::size_t i = 0; i + 1 < fds.size(); ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        std::function<void()> handler;
        {
            std::lock_guard lock(state_->mutex);
            auto found = state_->watches.find(ids[i]);
            if (found == state_->watches.end()) continue;  // dropped by an earlier handler
            // Copied here and called after unlocking: a handler may post, add watches or destroy
            // its own watch, which all take this non-recursive mutex.
            handler = found->second.second;
        }
        handler();
    }
}

bool PollFdEventLoop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        // With 120 ms allowed, an idle loop waits about 50, 50 and 20 ms, testing done() in
        // between.
        runOnce(std::min(left, std::chrono::milliseconds(50)));
    }
    return true;
}

}  // namespace pavlune::platform::posix
