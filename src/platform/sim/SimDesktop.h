// The simulated desktop: one set of in-memory platform services, installed for a test.
#pragma once

#include <memory>

#include "platform/Services.h"
#include "platform/sim/SimLog.h"
#include "platform/sim/SimMainBundle.h"
#include "platform/sim/SimPreferences.h"
#include "platform/sim/SimScheduler.h"

namespace pavlune::platform::sim {

class SimDesktop {
public:
    SimDesktop();
    // Makes these services the process's platform.
    void install();

    std::shared_ptr<SimScheduler> scheduler = std::make_shared<SimScheduler>();
    std::shared_ptr<SimLog> log = std::make_shared<SimLog>();
    std::shared_ptr<SimPreferencesStore> preferences;
    std::shared_ptr<SimMainBundle> mainBundle = std::make_shared<SimMainBundle>();

    Services services;
};

}  // namespace pavlune::platform::sim
