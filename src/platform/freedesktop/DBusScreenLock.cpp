// ScreenSaver.GetActive, logind's LockedHint, and the full-screen grab as the last word on a locked screen.
#include "platform/freedesktop/DBusScreenLock.h"

#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QString>
#include <QVariant>

#include <atomic>
#include <optional>

namespace pavlune::platform::freedesktop {
namespace {

// Answers whether the screen is locked by asking up to three sources in turn, where the first yes
// ends the search. The session bus is opened on construction, the system bus only when the
// question first reaches logind. Both go through the same small wrapper, which turns errors,
// timeouts and empty replies into nullopt. A missing answer therefore never stops the search; it
// just passes the question on.
const QString screenSaverName = QStringLiteral("org.freedesktop.ScreenSaver");
const QString logindName = QStringLiteral("org.freedesktop.login1");

std::atomic<int> connectionSerial{0};

struct Bus {
    QDBusConnection connection{QString()};
    // Empty while the shared bus is used; close() then drops its handle and leaves the
    // process-wide connection open.
    QString privateName;

    void open(const std::string& address, QDBusConnection::BusType type) {
        if (address.empty()) {
            connection = type == QDBusConnection::SessionBus ? QDBusConnection::sessionBus() : QDBusConnection::systemBus();
            return;
        }
        privateName = QStringLiteral("pavlune-screen-lock-%1").arg(++connectionSerial);
        connection = QDBusConnection::connectToBus(QString::fromStdString(address), privateName);
    }
    void close() {
        // The handle must go before disconnectFromBus(), since QtDBus keeps a named connection
        // open while an object still refers to it.
        connection = QDBusConnection(QString());
        if (!privateName.isEmpty()) QDBusConnection::disconnectFromBus(privateName);
    }
    bool hasOwner(const QString& name) const {
        // interface() is null on an unconnected bus, so both are checked before the owner is asked
        // for.
        if (!connection.isConnected() || !connection.interface()) return false;
        auto reply = connection.interface()->isServiceRegistered(name);
        return reply.isValid() && reply.value();
    }
    std::optional<QVariant> call(QDBusMessage message, int timeoutMs) const {
        message.setAutoStartService(false);
        QDBusMessage reply = connection.call(message, QDBus::Block, timeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
        return reply.arguments().first();
    }
};

}  // namespace

struct DBusScreenLock::Impl {
    Options options;
    Bus session;
    Bus system;
    bool systemOpened = false;

    std::optional<bool> screenSaverActive() const;
    std::optional<bool> logindLockedHint();
};

std::optional<bool> DBusScreenLock::Impl::screenSaverActive() const {
    if (!session.hasOwner(screenSaverName)) return std::nullopt;
    // The second path is tried when the first gives an error, no answer or something other than a
    // boolean. Two silent paths at the default 250 ms add up to 500 ms before logind is asked.
    for (const char* path : {"/org/freedesktop/ScreenSaver", "/ScreenSaver"}) {
        auto message = QDBusMessage::createMethodCall(screenSaverName, QString::fromLatin1(path), screenSaverName,
                                                      QStringLiteral("GetActive"));
        auto value = session.call(message, options.timeoutMs);
        if (value && value->typeId() == QMetaType::Bool) return value->toBool();
    }
    return std::nullopt;
}

std::optional<bool> DBusScreenLock::Impl::logindLockedHint() {
    if (!options.askLogind) return std::nullopt;
    // The flag makes later questions reuse the connection and tells the destructor whether there
    // is one to close.
    if (!systemOpened) {
        system.open(options.systemBusAddress, QDBusConnection::SystemBus);
        systemOpened = true;
    }
    if (!system.hasOwner(logindName)) return std::nullopt;
    auto bySession = QDBusMessage::createMethodCall(logindName, QStringLiteral("/org/freedesktop/login1"),
                                                    QStringLiteral("org.freedesktop.login1.Manager"),
                                                    QStringLiteral("GetSessionByPID"));
    // logind finds the session from our own pid; a process outside any session gets an error
    // reply, which ends here as nullopt.
    bySession << static_cast<uint>(::getpid());
    auto sessionPath = system.call(bySession, options.timeoutMs);
    if (!sessionPath || !sessionPath->canConvert<QDBusObjectPath>()) return std::nullopt;
    auto get = QDBusMessage::createMethodCall(logindName, sessionPath->value<QDBusObjectPath>().path(),
                                              QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.freedesktop.login1.Session") << QStringLiteral("LockedHint");
    auto value = system.call(get, options.timeoutMs);
    if (!value) return std::nullopt;
    // Properties.Get wraps its result in a D-Bus variant, so the boolean has to be unwrapped
    // before its type is checked.
    QVariant inner = value->canConvert<QDBusVariant>() ? value->value<QDBusVariant>().variant() : *value;
    if (inner.typeId() != QMetaType::Bool) return std::nullopt;
    return inner.toBool();
}

DBusScreenLock::DBusScreenLock() : DBusScreenLock(Options{}) {}

DBusScreenLock::DBusScreenLock(Options options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    impl_->session.open(impl_->options.sessionBusAddress, QDBusConnection::SessionBus);
}

DBusScreenLock::~DBusScreenLock() {
    impl_->session.close();
    if (impl_->systemOpened) impl_->system.close();
}

bool DBusScreenLock::isScreenLocked() {
    // A plain no and a missing answer are treated alike: a screensaver that reports inactive does
    // not keep logind or the grab check from reporting a lock.
    if (impl_->screenSaverActive().value_or(false)) return true;
    if (impl_->logindLockedHint().value_or(false)) return true;
    return impl_->options.grabCoversEveryMonitor && impl_->options.grabCoversEveryMonitor();
}

}  // namespace pavlune::platform::freedesktop
