// FdEventLoop on Qt's main event loop: a socket notifier per watch, queued calls for posted tasks.
#pragma once

#include "platform/linux/FdEventLoop.h"

namespace pavlune::platform::linux_ {

class QtFdEventLoop : public FdEventLoop {
public:
    // Make it on the main thread after the QCoreApplication exists.
    QtFdEventLoop() = default;

    std::unique_ptr<Watch> watchReadable(int fd, std::function<void()> onReadable) override;
    void post(std::function<void()> task) override;
};

}  // namespace pavlune::platform::linux_
