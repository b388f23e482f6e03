// Modal alerts shown to the user.
#pragma once

#include <string>
#include <vector>

namespace pavlune::platform {

enum class AlertStyle { informational, warning, critical };

struct Alert {
    std::string messageText;
    std::string informativeText;
    AlertStyle style = AlertStyle::informational;
    // Left to right as the user reads them; the first is the default, the last the one that does nothing (an
    // alert closed without a button answers it). Empty: one "OK".
    std::vector<std::string> buttons;
};

class Alerts {
public:
    virtual ~Alerts() = default;
    // Blocks until dismissed; returns the index of the pressed button.
    virtual int runModal(const Alert& alert) = 0;
};

}  // namespace pavlune::platform
