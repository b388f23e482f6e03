// Starting and ending the display, manager, keyboard and probe of an application test.
#include "support/x11/AppDesktop.h"

#include <cstdio>

namespace pavlune::test {

// Builds the surroundings of an application test in the order they depend on each other: the
// keyboard and the probe connect to the display that the session has started, so a failing step
// returns its reason at once and nullopt means all are up.
std::optional<std::string> AppDesktop::startDesktop(const XSession::Options& options) {
    if (!app.isReady()) return "the application's private folders could not be made";
    if (!session.start(options)) return session.error();
    keyboard = std::make_unique<XTestKeyboard>(session.display());
    if (!keyboard->isOpen()) return "XTEST is not available on " + session.display();
    probe = std::make_unique<XProbe>(session.display());
    if (!probe->isOpen()) return "the probe cannot connect to " + session.display();
    return std::nullopt;
}

void AppDesktop::endDesktop(bool failed) {
    // The transcript belongs to the child process object, so it is printed before the reset below
    // destroys it.
    if (failed && pavlune) std::fprintf(stderr, "pavlune's log:\n%s\n", pavlune->transcript().c_str());
    pavlune.reset();
    session.stop();
}

}  // namespace pavlune::test
