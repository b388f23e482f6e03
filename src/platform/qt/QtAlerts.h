// Modal alerts as Qt message boxes.
#pragma once

#include "platform/Alerts.h"

namespace pavlune::platform::qt {

class QtAlerts : public platform::Alerts {
public:
    int runModal(const platform::Alert& alert) override;
};

}  // namespace pavlune::platform::qt
