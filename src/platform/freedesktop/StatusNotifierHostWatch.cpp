// org.kde.StatusNotifierWatcher's owner on the session bus, through QtDBus's service watcher.
#include "platform/freedesktop/StatusNotifierHostWatch.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QString>

namespace pavlune::platform::freedesktop {

namespace {

// Tracks whether the watcher name has an owner on the session bus. start() sets up the
// subscription and reads the present state; after that the signal handler keeps the flag that
// available() returns, and calls back when it flips.
const QString watcherName = QStringLiteral("org.kde.StatusNotifierWatcher");

}  // namespace

struct StatusNotifierHostWatch::Impl {
    QDBusServiceWatcher watcher;
    bool available = false;
};

std::unique_ptr<StatusNotifierHostWatch> StatusNotifierHostWatch::start(std::function<void(bool)> onChanged) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->watcher.setConnection(bus);
    impl->watcher.setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
    impl->watcher.addWatchedService(watcherName);
    // Asked after the watch is set up, so an owner arriving in between is not missed. A failed
    // query counts as absent.
    const auto registered = bus.interface()->isServiceRegistered(watcherName);
    impl->available = registered.isValid() && registered.value();
    // A raw pointer is enough: the connection ends with the watcher inside this same Impl, and
    // moving the unique_ptr leaves the address unchanged.
    auto* state = impl.get();
    QObject::connect(&impl->watcher, &QDBusServiceWatcher::serviceOwnerChanged,
                     [state, onChanged = std::move(onChanged)](const QString&, const QString&, const QString& owner) {
                         const bool now = !owner.isEmpty();
                         // A handover from one owner to another stays true and is not reported.
                         if (now == state->available) return;
                         state->available = now;
                         if (onChanged) onChanged(now);
                     });
    return std::unique_ptr<StatusNotifierHostWatch>(new StatusNotifierHostWatch(std::move(impl)));
}

StatusNotifierHostWatch::StatusNotifierHostWatch(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
StatusNotifierHostWatch::~StatusNotifierHostWatch() = default;

bool StatusNotifierHostWatch::available() const { return impl_->available; }

}  // namespace pavlune::platform::freedesktop
