// Fresh simulated desktop per test case.
#include "support/SimFixture.h"

#include "settings/Settings.h"

namespace pavlune::test {

SimFixture::SimFixture() {
    desktop.install();
    Settings::resetShared();
}

SimFixture::~SimFixture() {
    Settings::resetShared();
    platform::installServices({});
}

void SimFixture::relaunch() {
    Settings::resetShared();
    desktop.install();
}

}  // namespace pavlune::test
