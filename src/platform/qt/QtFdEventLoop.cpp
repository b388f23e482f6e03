// Socket notifiers and queued invocations on the application object.
#include "platform/qt/QtFdEventLoop.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QSocketNotifier>

#include <utility>

namespace pavlune::platform::qt {

namespace {

// Hands descriptor watching and posted tasks to Qt's event loop. Destroying a watch destroys its
// notifier, which ends both the monitoring and the connection to the handler.
class NotifierWatch : public posix::FdEventLoop::Watch {
public:
    NotifierWatch(int fd, std::function<void()> onReadable) : notifier_(fd, QSocketNotifier::Read) {
        QObject::connect(&notifier_, &QSocketNotifier::activated, &notifier_,
                         [handler = std::move(onReadable)] { handler(); });
    }

private:
    QSocketNotifier notifier_;
};

}  // namespace

std::unique_ptr<posix::FdEventLoop::Watch> QtFdEventLoop::watchReadable(int fd, std::function<void()> onReadable) {
    return std::make_unique<NotifierWatch>(fd, std::move(onReadable));
}

void QtFdEventLoop::post(std::function<void()> task) {
    if (auto* app = QCoreApplication::instance()) {
        // Queued even when called on the application's own thread, so the task never runs inside
        // post(); with no application object it is dropped.
        QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
    }
}

}  // namespace pavlune::platform::qt
