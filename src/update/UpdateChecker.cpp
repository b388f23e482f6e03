// The release lookup is not wired yet; the checker only counts requests so the shell can be tested.
#include "update/UpdateChecker.h"

namespace pavlune {

UpdateChecker& UpdateChecker::shared() {
    static UpdateChecker instance;
    return instance;
}

void UpdateChecker::checkForUpdates(bool) { ++checks_; }

}  // namespace pavlune
