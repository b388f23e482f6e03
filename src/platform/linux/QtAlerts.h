// Modal alerts as Qt message boxes.
#pragma once

#include "platform/Alerts.h"

namespace pavlune::platform::linux_ {

class QtAlerts : public platform::Alerts {
public:
    int runModal(const platform::Alert& alert) override;
};

}  // namespace pavlune::platform::linux_
