// Recorded alerts with scripted answers.
#include "platform/sim/SimAlerts.h"

namespace pavlune::platform::sim {

int SimAlerts::runModal(const Alert& alert) {
    shown.push_back(alert);
    if (whileShown) whileShown(alert);
    if (answers.empty()) return 0;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
}

}  // namespace pavlune::platform::sim
