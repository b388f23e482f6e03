// `pavlune-switch [--reverse]`: what a compositor's key binding runs to start a gesture. It hands the press to the
// running Pavlune and ends; it loads none of the switcher's libraries, so the panel follows the key within a few
// milliseconds (`pavlune --switch` does the same after loading Qt).
#include <cstdio>
#include <cstring>
#include <string>

#include "app/CommandLine.h"
#include "app/SingleInstanceLock.h"
#include "platform/posix/InstanceChannel.h"

using pavlune::platform::posix::InstanceChannel;

int main(int argc, char** argv) {
    bool reverse = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--reverse") == 0) {
            reverse = true;
        } else if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(pavlune::CommandLine::switchUsage().c_str(), stdout);
            return 0;
        } else if (std::strcmp(argv[i], "--switch") != 0) {
            std::fprintf(stderr, "pavlune-switch: unknown option %s\n%s", argv[i],
                         pavlune::CommandLine::switchUsage().c_str());
            return 2;
        }
    }
    const std::string directory = pavlune::SingleInstanceLock::defaultDirectory();
    switch (InstanceChannel::send(reverse ? InstanceChannel::reverseSwitchCommand : InstanceChannel::switchCommand,
                                  directory)) {
        case InstanceChannel::Delivery::delivered:
            return 0;
        case InstanceChannel::Delivery::noInstance:
            std::fputs(pavlune::CommandLine::nothingToSwitchWith().c_str(), stderr);
            return 1;
        case InstanceChannel::Delivery::failed:
            break;
    }
    std::fputs(pavlune::CommandLine::unreachable(InstanceChannel::socketPath(directory)).c_str(), stderr);
    return 1;
}
