// Notify with replaces_id, the category's one action, and the server's ActionInvoked / NotificationClosed for our ids.
#include "platform/freedesktop/FreedesktopNotifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <map>
#include <optional>
#include <set>

namespace pavlune::platform::freedesktop {
namespace {

// Posts desktop notifications over D-Bus without blocking and passes clicks on them back through
// onAction. requestAuthorization asks the server for its capabilities, and post consults them, so
// it should have its answer before the first post that is to offer an action. Each answer to
// Notify supplies the id under which a later post with the same identifier replaces the
// notification, and the server's closing signal drops that id again. The state in Impl has no
// lock: calls belong on the thread that created the object, whose event loop also delivers answers
// and signals.
const QString serverName = QStringLiteral("org.freedesktop.Notifications");
const QString serverPath = QStringLiteral("/org/freedesktop/Notifications");
const QString serverInterface = QStringLiteral("org.freedesktop.Notifications");
// A server that never answers ends the call with an error after this time, which also releases a
// request queued behind it.
constexpr int callTimeoutMs = 5000;
// Past this many ids the oldest are forgotten; a server hands out one per notification.
constexpr std::size_t maxTrackedIds = 64;

std::atomic<int> connectionSerial{0};

// Servers that announce body markup read '&', '<' and '>' as markup; a name taken from a path may carry them.
QString escapedForMarkup(const QString& text) { return text.toHtmlEscaped(); }

}  // namespace

// QtDBus delivers signals to slots only; this object turns them into callbacks.
class NotificationSignals : public QObject {
    Q_OBJECT
public:
    std::function<void(uint, const QString&)> onActionInvoked;
    std::function<void(uint)> onClosed;

public slots:
    // The constructor connects both slots by SLOT strings, which are matched at run time: renaming
    // a slot or changing its parameters still compiles but stops the delivery.
    void actionInvoked(uint id, const QString& actionKey) {
        if (onActionInvoked) onActionInvoked(id, actionKey);
    }
    void notificationClosed(uint id, uint /*reason*/) {
        if (onClosed) onClosed(id);
    }
};

struct FreedesktopNotifications::Impl {
    // QDBusConnection has no default constructor; an unused name gives a disconnected one until
    // the constructor assigns the real bus.
    QDBusConnection connection{QString()};
    QString privateConnectionName;
    QString applicationName;
    std::unique_ptr<NotificationSignals> listener;
    // Empty until the server has answered GetCapabilities; until then every capability counts as
    // absent.
    std::optional<QStringList> capabilities;
    std::optional<NotificationCategory> category;
    // Request identifier -> the server's id of our last notification with it.
    std::map<std::string, unsigned> ids;
    // Every id the server gave us and has not closed, oldest first by serial.
    std::set<unsigned> ours;
    // Holds the same ids as `ours`, which is sorted by number and cannot tell their age. remember
    // and forget change both together.
    std::vector<unsigned> oursInOrder;
    // Requests waiting for the answer to an earlier Notify with the same identifier (latest wins).
    std::set<std::string> inFlight;
    // At most one request per identifier, since a newer one overwrites it.
    std::map<std::string, NotificationRequest> queued;
    std::function<void(const std::string&)> onAction;

    bool hasCapability(const QString& name) const { return capabilities && capabilities->contains(name); }
    void remember(unsigned id);
    void forget(unsigned id);
};

void FreedesktopNotifications::Impl::remember(unsigned id) {
    // Replacing a notification normally returns the same id, which must not enter the order list
    // twice.
    if (!ours.insert(id).second) return;
    oursInOrder.push_back(id);
    if (oursInOrder.size() > maxTrackedIds) {
        // The 65th id pushes out the first. Its entry in `ids` stays, so a post with that
        // identifier still names it as the one to replace.
        ours.erase(oursInOrder.front());
        oursInOrder.erase(oursInOrder.begin());
    }
}

void FreedesktopNotifications::Impl::forget(unsigned id) {
    ours.erase(id);
    std::erase(oursInOrder, id);
    // Dropping the identifier too makes the next post with it start a new notification instead of
    // naming a closed one. erase returns the next position, as the erased iterator can no longer
    // be advanced.
    for (auto it = ids.begin(); it != ids.end();) it = it->second == id ? ids.erase(it) : std::next(it);
}

FreedesktopNotifications::FreedesktopNotifications() : FreedesktopNotifications(Options{}) {}

FreedesktopNotifications::FreedesktopNotifications(Options options) : impl_(std::make_shared<Impl>()) {
    Impl& impl = *impl_;
    impl.applicationName = QString::fromStdString(options.applicationName);
    if (options.busAddress.empty()) {
        impl.connection = QDBusConnection::sessionBus();
    } else {
        // connectToBus returns the existing connection when a name is already in use, so each
        // instance takes a fresh number, beginning with 1.
        impl.privateConnectionName = QStringLiteral("pavlune-notifications-%1").arg(++connectionSerial);
        impl.connection = QDBusConnection::connectToBus(QString::fromStdString(options.busAddress),
                                                        impl.privateConnectionName);
    }
    // Without a bus there is no listener; post then does nothing and requestAuthorization reports
    // false.
    if (!impl.connection.isConnected()) return;
    impl.listener = std::make_unique<NotificationSignals>();
    // Impl owns the listener and the listener owns these callbacks, so a strong reference here
    // would form a cycle and keep Impl alive forever.
    std::weak_ptr<Impl> weak = impl_;
    impl.listener->onActionInvoked = [this, weak](uint id, const QString& key) {
        auto self = weak.lock();
        if (!self || self->ours.count(id) == 0) return;  // another program's notification
        if (onAction) onAction(key.toStdString());
    };
    impl.listener->onClosed = [weak](uint id) {
        if (auto self = weak.lock()) self->forget(id);
    };
    // Only the owner of the server's name is heard.
    impl.connection.connect(serverName, serverPath, serverInterface, QStringLiteral("ActionInvoked"),
                            impl.listener.get(), SLOT(actionInvoked(uint,QString)));
    impl.connection.connect(serverName, serverPath, serverInterface, QStringLiteral("NotificationClosed"),
                            impl.listener.get(), SLOT(notificationClosed(uint,uint)));
}

FreedesktopNotifications::~FreedesktopNotifications() {
    Impl& impl = *impl_;
    if (impl.listener) {
        // The session bus connection is shared by the process and outlives this object, so the
        // subscriptions are removed before the listener they point to is destroyed.
        impl.connection.disconnect(serverName, serverPath, serverInterface, QStringLiteral("ActionInvoked"),
                                   impl.listener.get(), SLOT(actionInvoked(uint,QString)));
        impl.connection.disconnect(serverName, serverPath, serverInterface, QStringLiteral("NotificationClosed"),
                                   impl.listener.get(), SLOT(notificationClosed(uint,uint)));
        impl.listener.reset();
    }
    // A connection closes only when no QDBusConnection object refers to it any more, so our own
    // reference is given up before the private one is disconnected by name.
    impl.connection = QDBusConnection(QString());
    if (!impl.privateConnectionName.isEmpty()) QDBusConnection::disconnectFromBus(impl.privateConnectionName);
}

void FreedesktopNotifications::requestAuthorization(std::function<void(bool granted)> completion) {
    Impl& impl = *impl_;
    if (!impl.connection.isConnected()) {
        if (completion) completion(false);
        return;
    }
    auto message = QDBusMessage::createMethodCall(serverName, serverPath, serverInterface,
                                                  QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(impl.connection.asyncCall(message, callTimeoutMs));
    std::weak_ptr<Impl> weak = impl_;
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [weak, completion](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        QDBusPendingReply<QStringList> reply = *call;
        auto self = weak.lock();
        if (self && reply.isValid()) self->capabilities = reply.value();
        // Granted means that the server answered. The completion also runs, with false, when the
        // call failed or this object has gone in the meantime.
        if (completion) completion(self && reply.isValid());
    });
}

// One category is held, and a new one replaces it. post reads it at the moment of sending, so a
// queued request uses the category set by then.
void FreedesktopNotifications::setCategory(const NotificationCategory& category) { impl_->category = category; }

void FreedesktopNotifications::post(const NotificationRequest& request) {
    Impl& impl = *impl_;
    if (!impl.connection.isConnected()) return;
    // With A, B and C posted quickly under one identifier, A is sent, B is queued and C overwrites
    // B. When A is answered, C goes out and replaces it; sending all three at once would show
    // three notifications, as A's id would not be known yet.
    if (impl.inFlight.count(request.identifier) != 0) {
        impl.queued[request.identifier] = request;  // sent once the earlier id is known, to replace it
        return;
    }
    QStringList actions;
    // The action is offered only if the request names the category that was set and the server
    // supports actions; otherwise the list stays empty.
    const bool hasAction = request.categoryIdentifier && impl.category &&
                           impl.category->identifier == *request.categoryIdentifier &&
                           impl.hasCapability(QStringLiteral("actions"));
    if (hasAction) {
        // The list alternates key and label. The key is what comes back in ActionInvoked and
        // reaches onAction.
        actions << QString::fromStdString(impl.category->actionIdentifier)
                << QString::fromStdString(impl.category->actionTitle);
    }
    QString body = QString::fromStdString(request.body);
    if (impl.hasCapability(QStringLiteral("body-markup"))) body = escapedForMarkup(body);
    const auto known = impl.ids.find(request.identifier);
    // Zero asks the server for a new notification.
    const uint replaces = known != impl.ids.end() ? known->second : 0u;

    auto message = QDBusMessage::createMethodCall(serverName, serverPath, serverInterface, QStringLiteral("Notify"));
    // Order and types have to match the Notify signature: application name, id to replace, icon,
    // summary, body, actions, hints, timeout. That is why `replaces` is a uint; -1 leaves the
    // display time to the server.
    message << impl.applicationName << replaces << QString() << QString::fromStdString(request.title) << body
            << actions << QVariantMap() << -1;
    impl.inFlight.insert(request.identifier);
    auto* watcher = new QDBusPendingCallWatcher(impl.connection.asyncCall(message, callTimeoutMs));
    std::weak_ptr<Impl> weak = impl_;
    const std::string identifier = request.identifier;
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [this, weak, identifier](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        QDBusPendingReply<uint> reply = *call;
        auto self = weak.lock();
        // The answer may arrive after this object is destroyed. The weak reference then yields
        // nothing, and the callback ends before it touches `this`.
        if (!self) return;
        // Cleared on failure as well, and before post is called below, which would otherwise put
        // the request straight back into the queue.
        self->inFlight.erase(identifier);
        if (reply.isValid()) {
            self->ids[identifier] = reply.value();
            self->remember(reply.value());
        }
        auto next = self->queued.find(identifier);
        if (next == self->queued.end()) return;
        // Copied because erase destroys the stored request.
        NotificationRequest pending = next->second;
        self->queued.erase(next);
        post(pending);
    });
}

// Nothing before the first answer for this identifier and again after the server reports its
// notification closed; while a replacement is on its way, the earlier id.
std::optional<unsigned> FreedesktopNotifications::notificationId(const std::string& requestIdentifier) const {
    auto found = impl_->ids.find(requestIdentifier);
    if (found == impl_->ids.end()) return std::nullopt;
    return found->second;
}

}  // namespace pavlune::platform::freedesktop

#include "FreedesktopNotifications.moc"
