// AT-SPI over QtDBus: the registry's applications, their password-text objects and whether one has the focus.
#include "platform/freedesktop/AtspiPasswordFields.h"

#include <stdlib.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <optional>
#include <utility>
#include <vector>

namespace pavlune::platform::freedesktop {
namespace {

// Values of the AT-SPI enumerations (atspi-constants.h).
constexpr int rolePasswordText = 40;
constexpr int stateFocused = 12;
constexpr int matchAll = 1;
constexpr int matchAny = 2;
constexpr uint sortCanonical = 1;
// More password fields than this in one application are not looked at.
constexpr int maxPasswordFields = 16;

const QString registryName = QStringLiteral("org.a11y.atspi.Registry");
const QString rootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
const QString collectionInterface = QStringLiteral("org.a11y.atspi.Collection");

// QtDBus keeps connections by name and hands back the existing one when a name is reused, so each
// connect takes a fresh number.
std::atomic<int> connectionSerial{0};

using ObjectRef = std::pair<QString, QString>;  // bus name, object path

// Blocks for the reply and folds a spent time budget, an error reply, a timeout and a reply
// without arguments into nullopt. The check for zero or less comes first because QtDBus reads a
// timeout of -1 as its own long default. Turning auto-start off keeps the bus from launching a
// service just to answer.
std::optional<QVariant> firstArgument(const QDBusConnection& bus, QDBusMessage message, int timeoutMs) {
    if (timeoutMs <= 0) return std::nullopt;
    message.setAutoStartService(false);
    QDBusMessage reply = bus.call(message, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    return reply.arguments().first();
}

// a(so): object references.
std::vector<ObjectRef> objectRefs(const QVariant& value) {
    std::vector<ObjectRef> refs;
    if (!value.canConvert<QDBusArgument>()) return refs;
    const QDBusArgument argument = value.value<QDBusArgument>();
    // The reply comes from another program, so its signature is checked before the structures are
    // read; any other shape gives an empty list.
    if (argument.currentSignature() != QLatin1String("a(so)")) return refs;
    argument.beginArray();
    while (!argument.atEnd()) {
        QString name;
        QDBusObjectPath path;
        argument.beginStructure();
        argument >> name >> path;
        argument.endStructure();
        refs.emplace_back(name, path.path());
    }
    argument.endArray();
    return refs;
}

// Only objects of role PASSWORD_TEXT; states are checked apart, since toolkits differ in how they
// match state sets.
QVariant passwordTextRule() {
    // The receiver reads the rule by position: states, attributes, roles and interfaces, each
    // followed by its match type, then the invert flag. Fields may not be reordered or left out,
    // even those that restrict nothing.
    QDBusArgument rule;
    rule.beginStructure();
    rule << QList<int>{0, 0} << matchAll;
    // The map stays empty, but its key and value types must still be given so that it is
    // marshalled as a{ss}.
    rule.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QString>());
    rule.endMap();
    rule << matchAll;
    QList<int> roles{0, 0, 0, 0};
    // Roles are a bit set spread over 32-bit words: role 40 is word 40 / 32 = 1, bit 40 % 32 = 8,
    // so the list sent is {0, 256, 0, 0}.
    roles[rolePasswordText / 32] = 1 << (rolePasswordText % 32);
    rule << roles << matchAny;
    rule << QStringList() << matchAll;
    rule << false;
    rule.endStructure();
    return QVariant::fromValue(rule);
}

}  // namespace

struct AtspiPasswordFields::Impl {
    Options options;
    // A connection built from an empty name is unconnected, so the first connect() goes on to look
    // for the address.
    QDBusConnection bus{QString()};
    QString connectionName;

    bool connect();
    void disconnect();
    std::optional<std::string> busAddress() const;
};

// Tries the configured address, then the environment, then org.a11y.Bus on the session bus, and
// stops at the first that is not empty. Nullopt means that none of them gave an address.
std::optional<std::string> AtspiPasswordFields::Impl::busAddress() const {
    if (!options.busAddress.empty()) return options.busAddress;
    if (const char* fromEnvironment = ::getenv("AT_SPI_BUS_ADDRESS"); fromEnvironment && *fromEnvironment)
        return std::string(fromEnvironment);
    QDBusConnection session = options.sessionBusAddress.empty()
                                  ? QDBusConnection::sessionBus()
                                  : QDBusConnection::connectToBus(QString::fromStdString(options.sessionBusAddress),
                                                                  QStringLiteral("pavlune-a11y-session"));
    std::optional<std::string> address;
    if (session.isConnected() && session.interface()) {
        // Asking for the owner first means that a desktop without the accessibility service costs
        // no GetAddress call.
        auto owned = session.interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus"));
        if (owned.isValid() && owned.value()) {
            auto message = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                          QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
            auto value = firstArgument(session, message, options.registryTimeoutMs);
            if (value && value->typeId() == QMetaType::QString && !value->toString().isEmpty())
                address = value->toString().toStdString();
        }
    }
    // Only the private connection opened above is closed; the shared session bus belongs to the
    // whole process. The address is already copied out by now.
    if (!options.sessionBusAddress.empty()) QDBusConnection::disconnectFromBus(QStringLiteral("pavlune-a11y-session"));
    return address;
}

// Reuses a live connection. After a drop or a failed attempt it clears the old name and looks the
// address up again, so a restarted accessibility bus with a new address is found on the next
// query.
bool AtspiPasswordFields::Impl::connect() {
    if (bus.isConnected()) return true;
    disconnect();
    auto address = busAddress();
    if (!address) return false;
    connectionName = QStringLiteral("pavlune-a11y-%1").arg(++connectionSerial);
    bus = QDBusConnection::connectToBus(QString::fromStdString(*address), connectionName);
    return bus.isConnected();
}

void AtspiPasswordFields::Impl::disconnect() {
    // The handle is let go first, because QtDBus closes a named connection only when no
    // QDBusConnection object refers to it any longer.
    bus = QDBusConnection(QString());
    if (!connectionName.isEmpty()) QDBusConnection::disconnectFromBus(connectionName);
    connectionName.clear();
}

AtspiPasswordFields::AtspiPasswordFields() : AtspiPasswordFields(Options{}) {}

AtspiPasswordFields::AtspiPasswordFields(Options options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
}

AtspiPasswordFields::~AtspiPasswordFields() { impl_->disconnect(); }

// Asks the registry for its children, then the bus daemon for the process behind each child's bus
// name. Every call has its own registryTimeoutMs, so the longest wait grows with the number of
// children. An empty result may mean no bus, no answer or no applications.
std::vector<AccessibleApplication> AtspiPasswordFields::applications() {
    std::vector<AccessibleApplication> result;
    Impl& impl = *impl_;
    if (!impl.connect()) return result;
    auto children = firstArgument(
        impl.bus, QDBusMessage::createMethodCall(registryName, rootPath, accessibleInterface, QStringLiteral("GetChildren")),
        impl.options.registryTimeoutMs);
    if (!children) return result;
    for (const auto& [name, path] : objectRefs(*children)) {
        auto pidMessage = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                         QStringLiteral("/org/freedesktop/DBus"),
                                                         QStringLiteral("org.freedesktop.DBus"),
                                                         QStringLiteral("GetConnectionUnixProcessID"));
        pidMessage << name;
        auto pid = firstArgument(impl.bus, pidMessage, impl.options.registryTimeoutMs);
        // A child whose connection has gone since the list was read, or whose pid is unknown, is
        // skipped without giving up the others.
        if (!pid || pid->typeId() != QMetaType::UInt || pid->toUInt() == 0) continue;
        result.push_back(AccessibleApplication{name.toStdString(), static_cast<pid_t>(pid->toUInt()), path.toStdString()});
    }
    return result;
}

bool AtspiPasswordFields::hasFocusedPasswordField(const AccessibleApplication& application, double timeoutSeconds) {
    Impl& impl = *impl_;
    if (!impl.connect()) return false;
    // One deadline covers the search and all state calls: with 0.5 seconds, a search that takes
    // 300 ms leaves 200 ms for the fields together. Once it has passed, remainingTime() is 0 and
    // firstArgument() returns without calling.
    QDeadlineTimer deadline(static_cast<qint64>(timeoutSeconds * 1000.0));
    const QString name = QString::fromStdString(application.id);
    const QString root = application.object.empty() ? rootPath : QString::fromStdString(application.object);

    auto matches = QDBusMessage::createMethodCall(name, root, collectionInterface, QStringLiteral("GetMatches"));
    matches << passwordTextRule() << sortCanonical << maxPasswordFields << true;
    auto fields = firstArgument(impl.bus, matches, static_cast<int>(deadline.remainingTime()));
    if (!fields) return false;
    for (const auto& [owner, path] : objectRefs(*fields)) {
        // Each reference carries its own bus name, so the state is asked of that owner rather than
        // of the application's name.
        auto stateMessage = QDBusMessage::createMethodCall(owner, path, accessibleInterface, QStringLiteral("GetState"));
        auto state = firstArgument(impl.bus, stateMessage, static_cast<int>(deadline.remainingTime()));
        if (!state) return false;  // out of time, or the application went away
        QList<uint> bits;
        if (state->canConvert<QDBusArgument>()) {
            const QDBusArgument argument = state->value<QDBusArgument>();
            if (argument.currentSignature() == QLatin1String("au")) argument >> bits;
        }
        // State 12 is bit 12 of word 0, mask 4096. The size check covers an empty list, which is
        // also what a reply of another signature leaves; such a field counts as unfocused and the
        // next one is tried.
        if (bits.size() > stateFocused / 32 && (bits[stateFocused / 32] & (1u << (stateFocused % 32))) != 0) return true;
    }
    return false;
}

}  // namespace pavlune::platform::freedesktop
