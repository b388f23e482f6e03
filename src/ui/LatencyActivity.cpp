// Timer slack lowered while the panel is up.
#include "ui/LatencyActivity.h"

#include <sys/prctl.h>

namespace pavlune {

void LatencyActivity::begin() {
    if (savedSlack_) return;
    const int current = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    if (current < 0) return;
    savedSlack_ = current;
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
}

void LatencyActivity::end() {
    if (!savedSlack_) return;
    ::prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(*savedSlack_), 0, 0, 0);
    savedSlack_.reset();
}

}  // namespace pavlune
