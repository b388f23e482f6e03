// A plain poll(2) loop for FdEventLoop users that run without Qt (tests, helpers).
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "platform/posix/FdEventLoop.h"

namespace pavlune::platform::posix {

class PollFdEventLoop : public FdEventLoop {
public:
    PollFdEventLoop();
    ~PollFdEventLoop() override;
    PollFdEventLoop(const PollFdEventLoop&) = delete;
    PollFdEventLoop& operator=(const PollFdEventLoop&) = delete;

    std::unique_ptr<Watch> watchReadable(int fd, std::function<void()> onReadable) override;
    void post(std::function<void()> task) override;

    // Runs posted tasks and ready watches until done() holds or the timeout passes; true when done() held.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    // One round: posted tasks, then whatever becomes readable within the timeout.
    void runOnce(std::chrono::milliseconds timeout);

private:
    struct State {
        std::mutex mutex;
        std::deque<std::function<void()>> tasks;
        std::map<int, std::pair<int, std::function<void()>>> watches;  // id -> (fd, handler)
        int nextId = 0;
    };
    class PollWatch;

    std::shared_ptr<State> state_ = std::make_shared<State>();
    int wakeFd_ = -1;
};

}  // namespace pavlune::platform::posix
