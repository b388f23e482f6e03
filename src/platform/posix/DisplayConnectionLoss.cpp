// One handler for a lost X server; a peek at the socket tells a closed peer from pending data.
#include "platform/posix/DisplayConnectionLoss.h"

#include <sys/socket.h>

#include <cerrno>
#include <utility>

namespace pavlune::platform::posix {

namespace {
std::function<void()>& installed() {
    static std::function<void()> handler;
    return handler;
}
bool reported = false;
}  // namespace

void DisplayConnectionLoss::setHandler(std::function<void()> handler) { installed() = std::move(handler); }

bool DisplayConnectionLoss::report() {
    if (!installed()) return false;
    // A second connection noticing the same loss while the handler runs adds nothing.
    if (std::exchange(reported, true)) return true;
    installed()();
    return true;
}

bool DisplayConnectionLoss::peerHasClosed(int fd) {
    if (fd < 0) return false;
    char byte;
    for (;;) {
        const ssize_t got = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (got < 0 && errno == EINTR) continue;
        // 0: orderly end of file; an error other than "nothing yet" is a dead connection too.
        return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }
}

}  // namespace pavlune::platform::posix
