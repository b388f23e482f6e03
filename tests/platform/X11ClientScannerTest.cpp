// Whether a client's WM_CLIENT_MACHINE names this machine: the rule that keeps another machine's clients apart.
#include "platform/x11/X11ClientScanner.h"

#include <gtest/gtest.h>

namespace pavlune::platform::x11 {
namespace {

TEST(X11ClientScannerTest, ClientMachineNamesThisHostOrAnother) {
    struct Case {
        const char* machine;
        const char* host;
        bool local;
    };
    const Case cases[] = {
        {"box", "box", true},
        {"BOX", "box", true},                   // host names ignore case
        {"box.example.org", "box", true},       // one of them qualified
        {"box", "box.example.org", true},
        {"localhost", "box", true},
        {"", "box", true},                      // nothing said: nothing to set it apart
        {"far", "box", false},
        {"boxer", "box", false},                // a longer name is another name
        {"box.example.org", "box.example.net", false},  // both qualified, differently
        {"far.example.org", "box", false},
        {"box", "", true},                      // this host's name unknown: nothing to compare
        {".example.org", "box", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(X11ClientScanner::isThisMachine(c.machine, c.host), c.local) << c.machine << " on " << c.host;
    }
}

}  // namespace
}  // namespace pavlune::platform::x11
