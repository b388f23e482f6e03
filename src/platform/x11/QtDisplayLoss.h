// Routes Qt's own discovery of a dead X connection to the process's single loss handler.
#pragma once

namespace pavlune::platform::x11 {

class QtDisplayLoss {
public:
    // Call once the QGuiApplication exists. Qt ends the process with a warning of its own when its X
    // connection breaks; this reports the loss first, so the process ends the one way it is meant to.
    static void install();
};

}  // namespace pavlune::platform::x11
