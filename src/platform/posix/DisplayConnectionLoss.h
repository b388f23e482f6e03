// The end of the process when the X server goes away, whichever of its X connections notices first.
#pragma once

#include <functional>

namespace pavlune::platform::posix {

class DisplayConnectionLoss {
public:
    // What the process does about it (the process entry installs: one line, then exit). Main thread.
    static void setHandler(std::function<void()> handler);
    // An X connection found the server gone. Runs the handler, once per process; false when none is
    // installed, so that the caller reports the loss its own way.
    static bool report();
    // Whether the peer closed the socket `fd` (end of file, nothing left to read): the server has gone.
    static bool peerHasClosed(int fd);
};

}  // namespace pavlune::platform::posix
