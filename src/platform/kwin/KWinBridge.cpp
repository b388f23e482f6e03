// The bridge's object. A caller is KWin when it is the current owner of org.kde.KWin; the owner is asked again
// only when a caller does not match, so a restarted KWin is let back in.
#include "platform/kwin/KWinBridge.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QMetaObject>
#include <QString>

namespace pavlune::platform::kwin {

namespace {

const QString objectPath = QStringLiteral("/Pavlune/KWinBridge");
const QString interfaceName = QStringLiteral("io.github.pavlune.KWinBridge");
// Below the 25 seconds after which KWin's call fails, which would end the script's polling.
constexpr int idleAnswerMs = 15000;
// Far more than a script ever has queued; a flood is cut, never kept.
constexpr std::size_t maxQueued = 64;

}  // namespace

std::unique_ptr<KWinBridge> KWinBridge::create() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return nullptr;
    std::unique_ptr<KWinBridge> bridge(new KWinBridge(bus));
    if (!bus.registerVirtualObject(objectPath, bridge.get(), QDBusConnection::SingleNode)) return nullptr;
    return bridge;
}

bool KWinBridge::kwinRuns() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    auto registered = bus.interface()->isServiceRegistered(QString::fromLatin1(kwinService));
    return registered.isValid() && registered.value();
}

KWinBridge::KWinBridge(QDBusConnection connection) : connection_(std::move(connection)) {
    idle_.setSingleShot(true);
    idle_.setInterval(idleAnswerMs);
    QObject::connect(&idle_, &QTimer::timeout, this, [this] { answerPoll(); });
}

KWinBridge::~KWinBridge() {
    connection_.unregisterObject(objectPath);
    // The script's standing call gets its answer: an empty one, so it asks again of nobody and stops.
    if (pendingPoll_) connection_.send(pendingPoll_->createReply(QString()));
}

KWinScript::Bridge KWinBridge::endpoint() const {
    return {connection_.baseService().toStdString(), objectPath.toStdString(), interfaceName.toStdString()};
}

bool KWinBridge::fromKWin(const QString& sender) {
    if (!sender.isEmpty() && sender == kwinOwner_) return true;
    auto owner = connection_.interface()->serviceOwner(QString::fromLatin1(kwinService));
    kwinOwner_ = owner.isValid() ? owner.value() : QString();
    return !sender.isEmpty() && sender == kwinOwner_;
}

bool KWinBridge::handleMessage(const QDBusMessage& message, const QDBusConnection&) {
    if (message.type() != QDBusMessage::MethodCallMessage) return false;
    // Everything else, the caller's check included (a bus call of its own), on the main thread.
    QMetaObject::invokeMethod(this, [this, message] { received(message); }, Qt::QueuedConnection);
    return true;
}

void KWinBridge::received(const QDBusMessage& message) {
    if (!fromKWin(message.service())) {
        if (lastRefused_ != message.service()) {
            lastRefused_ = message.service();
            if (onRefused) onRefused(message.service().toStdString());
        }
        connection_.send(message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("Only KWin may call")));
        return;
    }
    const QString member = message.member();
    if (message.interface() != interfaceName) {
        connection_.send(message.createErrorReply(QDBusError::UnknownInterface, message.interface()));
        return;
    }
    if (member == QLatin1String(KWinScript::nextCommandMethod)) {
        // A second poll replaces the first, which is answered empty: one script polls at a time.
        if (pendingPoll_) connection_.send(pendingPoll_->createReply(QString()));
        pendingPoll_ = message;
        if (!commands_.empty()) return answerPoll();
        idle_.start();
        return;
    }
    connection_.send(message.createReply());
    if (member == QLatin1String(KWinScript::reportMethod)) {
        const auto arguments = message.arguments();
        if (arguments.size() == 1 && onReport) onReport(arguments.front().toString().toStdString());
    } else if (member == QLatin1String(KWinScript::hotkeyMethod)) {
        if (onHotkey) onHotkey(false);
    } else if (member == QLatin1String(KWinScript::reverseHotkeyMethod)) {
        if (onHotkey) onHotkey(true);
    }
}

void KWinBridge::send(const std::string& command) {
    if (commands_.size() >= maxQueued) commands_.pop_front();
    commands_.push_back(command);
    if (pendingPoll_) answerPoll();
}

void KWinBridge::answerPoll() {
    idle_.stop();
    if (!pendingPoll_) return;
    std::string lines;
    for (const auto& command : commands_) lines += (lines.empty() ? "" : "\n") + command;
    commands_.clear();
    connection_.send(pendingPoll_->createReply(QString::fromStdString(lines)));
    pendingPoll_.reset();
}

QString KWinBridge::introspect(const QString&) const {
    return QStringLiteral(
        "<interface name=\"io.github.pavlune.KWinBridge\">"
        "<method name=\"report\"><arg type=\"s\" direction=\"in\"/></method>"
        "<method name=\"hotkey\"/><method name=\"reverseHotkey\"/>"
        "<method name=\"nextCommand\"><arg type=\"s\" direction=\"out\"/></method>"
        "</interface>");
}

}  // namespace pavlune::platform::kwin
