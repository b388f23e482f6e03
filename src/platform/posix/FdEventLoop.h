// The event loop an X connection's socket is driven by: Qt's in the application, a poll loop in tests.
#pragma once

#include <functional>
#include <memory>

namespace pavlune::platform::posix {

class FdEventLoop {
public:
    // Watching lasts as long as this handle.
    class Watch {
    public:
        virtual ~Watch() = default;
    };

    virtual ~FdEventLoop() = default;
    // Calls onReadable on the loop's thread whenever fd has data.
    virtual std::unique_ptr<Watch> watchReadable(int fd, std::function<void()> onReadable) = 0;
    // Runs the task on the loop's thread soon; safe from any thread.
    virtual void post(std::function<void()> task) = 0;
};

}  // namespace pavlune::platform::posix
