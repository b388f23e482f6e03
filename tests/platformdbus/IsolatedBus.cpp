// Starting and stopping a private dbus-daemon with no service folders: nothing is activated behind a test's back.
#include "IsolatedBus.h"

#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <fstream>

namespace pavlune::test {
namespace {
// Runs a dbus-daemon from a config written for it, reads the address it prints, and answers
// whether a name on it has an owner. The wait at the end keeps Qt's events running while a
// condition is polled. This counter is shared by the config file names and the probe connections,
// so neither repeats within the process.
std::atomic<int> serial{0};

// Without a service folder listed, the daemon has nothing to activate. The policy lets each client
// own names and send to others, and `tmpdir` leaves the socket's name to the daemon, so the
// address has to be read from its output.
constexpr const char* config = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
}  // namespace

IsolatedBus::IsolatedBus() {
    configPath_ = "/tmp/pavlune-test-bus-" + std::to_string(::getpid()) + "-" + std::to_string(++serial) + ".conf";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // daemon reads it.
    std::ofstream(configPath_) << config;
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--config-file=") + QString::fromStdString(configPath_), QStringLiteral("--nofork"),
                   QStringLiteral("--print-address")});
    if (!daemon_.waitForStarted(10000)) return;
    // The address may arrive in pieces, so output is gathered up to the newline. If none comes in
    // time, the wait ends with what there is.
    QByteArray line;
    while (!line.contains('\n') && daemon_.waitForReadyRead(10000)) line += daemon_.readAllStandardOutput();
    address_ = line.trimmed().toStdString();
}

IsolatedBus::~IsolatedBus() {
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.terminate();
        // A daemon that ignores the polite request for five seconds is killed, so none is left
        // behind.
        if (!daemon_.waitForFinished(5000)) {
            daemon_.kill();
            daemon_.waitForFinished(5000);
        }
    }
    std::remove(configPath_.c_str());
}

bool IsolatedBus::hasOwner(const std::string& name) const {
    const QString connectionName = QStringLiteral("pavlune-test-probe-%1").arg(++serial);
    bool owned = false;
    {
        // A new connection for each probe, so a daemon that has gone gives false. The block drops
        // the handle before the name is disconnected below.
        auto bus = QDBusConnection::connectToBus(QString::fromStdString(address_), connectionName);
        if (bus.isConnected() && bus.interface()) {
            auto reply = bus.interface()->isServiceRegistered(QString::fromStdString(name));
            owned = reply.isValid() && reply.value();
        }
    }
    QDBusConnection::disconnectFromBus(connectionName);
    return owned;
}

bool waitWithEvents(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        // Each round runs events for about 10 ms. The condition is tested before the deadline, so
        // it is checked at least once even with a timeout of 0.
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

}  // namespace pavlune::test
