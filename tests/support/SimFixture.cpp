// Fresh simulated desktop per test case.
#include "support/SimFixture.h"

#include "settings/Settings.h"
#include "switcher/KeyboardEventHandler.h"
#include "tallwick/Tallwick.h"

namespace pavlune::test {

namespace {
// Installs a desktop for each test and drops the shared instances before and after it, so no state
// carries over.
void resetSharedInstances() {
    Settings::resetShared();
    KeyboardEventHandler::resetShared();
    Tallwick::resetShared();
}
}  // namespace

SimFixture::SimFixture() {
    desktop.install();
    resetSharedInstances();
}

SimFixture::~SimFixture() {
    resetSharedInstances();
    platform::installServices({});
}

void SimFixture::relaunch() {
    // Only Settings is dropped here; the same desktop is installed again.
    Settings::resetShared();
    desktop.install();
}

}  // namespace pavlune::test
