// A test fixture that runs each case on a fresh simulated desktop with fresh shared instances.
#pragma once

#include <gtest/gtest.h>

#include "platform/sim/SimDesktop.h"

namespace pavlune::test {

class SimFixture : public ::testing::Test {
protected:
    SimFixture();
    ~SimFixture() override;
    // Rebuilds the shared instances (as a new launch of the program would).
    void relaunch();

    platform::sim::SimDesktop desktop;
};

}  // namespace pavlune::test
