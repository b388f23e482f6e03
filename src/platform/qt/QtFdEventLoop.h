// FdEventLoop on Qt's main event loop: a socket notifier per watch, queued calls for posted tasks.
#pragma once

#include "platform/posix/FdEventLoop.h"

namespace pavlune::platform::qt {

class QtFdEventLoop : public posix::FdEventLoop {
public:
    // Make it on the main thread after the QCoreApplication exists.
    QtFdEventLoop() = default;

    std::unique_ptr<Watch> watchReadable(int fd, std::function<void()> onReadable) override;
    void post(std::function<void()> task) override;
};

}  // namespace pavlune::platform::qt
