// Modal alerts that record what was shown and answer with scripted buttons.
#pragma once

#include <deque>
#include <functional>
#include <vector>

#include "platform/Alerts.h"

namespace pavlune::platform::sim {

class SimAlerts : public Alerts {
public:
    int runModal(const Alert& alert) override;

    // Every alert shown, in order.
    std::vector<Alert> shown;
    // Button indices to answer with, used up in order; when empty the default button (0) is pressed.
    std::deque<int> answers;
    // Runs while the alert is "on screen", before it is answered.
    std::function<void(const Alert&)> whileShown;
};

}  // namespace pavlune::platform::sim
