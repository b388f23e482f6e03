// The accessibility tree's answer to "whose focused object is a password field".
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace pavlune::platform {

// One application that exposes its objects to assistive technologies.
struct AccessibleApplication {
    std::string id;  // the backend's handle (a bus name on AT-SPI)
    pid_t pid = 0;
    std::string object;  // its root object, when the backend needs one (an object path on AT-SPI)
};

class PasswordFieldQuery {
public:
    virtual ~PasswordFieldQuery() = default;
    // The applications in the order the accessibility registry lists them; those whose process
    // cannot be told are left out. Nothing when there is no accessibility service. Main thread.
    virtual std::vector<AccessibleApplication> applications() = 0;
    // Whether the application's focused object is a password text field. An application that does
    // not answer within `timeoutSeconds` counts as having none. Main thread.
    virtual bool hasFocusedPasswordField(const AccessibleApplication& application, double timeoutSeconds) = 0;
};

}  // namespace pavlune::platform
