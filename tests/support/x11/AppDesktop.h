// What an end-to-end test of the application holds: its world, a display with a manager, a keyboard, a probe and
// the running process, started and ended the same way by every suite.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "support/x11/ChildProcess.h"
#include "support/x11/PavluneApp.h"
#include "support/x11/XProbe.h"
#include "support/x11/XSession.h"
#include "support/x11/XTestKeyboard.h"

namespace pavlune::test {

// A sanitised Qt application starts slowly on a loaded machine; everything else is quick.
constexpr std::chrono::seconds startupTimeout{60};
constexpr std::chrono::seconds stepTimeout{15};
// The line the application writes once it is up.
constexpr const char* startedLine = "[Pavlune] 起動完了";
// Log lines carry a time stamp in front: the text must end the line.
inline LineMatch logLine(const std::string& text) { return LineMatch::endingWith(text); }

class AppDesktop {
protected:
    // Starts the display and its manager and opens the keyboard and the probe there; the reason when it cannot.
    std::optional<std::string> startDesktop(const XSession::Options& options);
    std::optional<std::string> startDesktop() { return startDesktop(XSession::Options{}); }
    // Shows the application's output when the test failed, ends the application, then the display.
    void endDesktop(bool failed);

    PavluneApp app;
    XSession session;
    std::unique_ptr<XTestKeyboard> keyboard;
    std::unique_ptr<XProbe> probe;
    std::unique_ptr<ChildProcess> pavlune;
};

}  // namespace pavlune::test
