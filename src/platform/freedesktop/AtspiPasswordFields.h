// The focused password field of other applications, asked over the AT-SPI accessibility bus.
#pragma once

#include <memory>
#include <string>

#include "platform/PasswordFieldQuery.h"

namespace pavlune::platform::freedesktop {

// The accessibility bus is $AT_SPI_BUS_ADDRESS, else the address org.a11y.Bus gives on the session
// bus when some program already started it (it is never started for us). Applications are the
// registry's children, each with the pid of its bus connection. An application has a focused password
// field when one of its objects of role PASSWORD_TEXT (found through its Collection interface) has the
// FOCUSED state. Toolkits without a Collection interface count as having none. Every call waits at
// most the time left of the application's timeout. Main thread, after the QCoreApplication exists.
class AtspiPasswordFields : public PasswordFieldQuery {
public:
    struct Options {
        std::string busAddress;         // the accessibility bus itself; empty: found as above
        std::string sessionBusAddress;  // where org.a11y.Bus is asked; empty: the session bus
        int registryTimeoutMs = 1000;
    };

    AtspiPasswordFields();
    explicit AtspiPasswordFields(Options options);
    ~AtspiPasswordFields() override;
    AtspiPasswordFields(const AtspiPasswordFields&) = delete;
    AtspiPasswordFields& operator=(const AtspiPasswordFields&) = delete;

    std::vector<AccessibleApplication> applications() override;
    bool hasFocusedPasswordField(const AccessibleApplication& application, double timeoutSeconds) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pavlune::platform::freedesktop
