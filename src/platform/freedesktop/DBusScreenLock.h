// Whether the screen is locked, as the session's screensaver service or logind tells.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ScreenLockQuery.h"

namespace pavlune::platform::freedesktop {

// Asks org.freedesktop.ScreenSaver.GetActive on the session bus (at /org/freedesktop/ScreenSaver,
// then /ScreenSaver) when a service owns that name, then logind's LockedHint of our session on the
// system bus, then `grabCoversEveryMonitor` (a locker without either service). Names without an
// owner are never activated. Each call waits at most `timeoutMs`; no answer counts as not locked.
// Main thread, after the QCoreApplication exists.
class DBusScreenLock : public ScreenLockQuery {
public:
    struct Options {
        std::string sessionBusAddress;  // empty: the session bus
        std::string systemBusAddress;   // empty: the system bus
        bool askLogind = true;
        int timeoutMs = 250;
        std::function<bool()> grabCoversEveryMonitor;
    };

    DBusScreenLock();
    explicit DBusScreenLock(Options options);
    ~DBusScreenLock() override;
    DBusScreenLock(const DBusScreenLock&) = delete;
    DBusScreenLock& operator=(const DBusScreenLock&) = delete;

    bool isScreenLocked() override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pavlune::platform::freedesktop
