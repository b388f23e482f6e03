// A dbus-daemon of a test's own that never starts services by itself, and a wait that runs Qt's events.
#pragma once

#include <QProcess>

#include <functional>
#include <string>

namespace pavlune::test {

class IsolatedBus {
public:
    IsolatedBus();
    ~IsolatedBus();
    IsolatedBus(const IsolatedBus&) = delete;
    IsolatedBus& operator=(const IsolatedBus&) = delete;

    // Empty when the daemon did not start.
    const std::string& address() const { return address_; }
    // Whether some connection owns the name.
    bool hasOwner(const std::string& name) const;

private:
    QProcess daemon_;
    std::string configPath_;
    std::string address_;
};

// Runs Qt's events until `done` or ten seconds pass.
bool waitWithEvents(const std::function<bool()>& done, int timeoutMs = 10000);

}  // namespace pavlune::test
