// `pavlune-switch [--reverse]`: what a compositor's key binding runs to start a gesture. It hands the press to the
// running Pavlune and ends; it loads none of the switcher's libraries, so the panel follows the key within a few
// milliseconds (`pavlune --switch` does the same after loading Qt).
#include <cstdio>
#include <cstring>
#include <string>

#include "app/SingleInstanceLock.h"
#include "platform/posix/InstanceChannel.h"

using pavlune::platform::posix::InstanceChannel;

int main(int argc, char** argv) {
    bool reverse = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--reverse") == 0) {
            reverse = true;
        } else if (std::strcmp(argv[i], "--switch") != 0) {
            std::fprintf(stderr, "usage: pavlune-switch [--reverse]\n");
            return 2;
        }
    }
    const std::string directory = pavlune::SingleInstanceLock::defaultDirectory();
    switch (InstanceChannel::send(reverse ? InstanceChannel::reverseSwitchCommand : InstanceChannel::switchCommand,
                                  directory)) {
        case InstanceChannel::Delivery::delivered:
            return 0;
        case InstanceChannel::Delivery::noInstance:
            std::fprintf(stderr, "pavlune: Pavlune is not running, so there is nothing to switch with.\n");
            return 1;
        case InstanceChannel::Delivery::failed:
            break;
    }
    std::fprintf(stderr, "pavlune: the running Pavlune cannot be reached at %s.\n",
                 InstanceChannel::socketPath(directory).c_str());
    return 1;
}
