// Runs a desktop tool (gsettings, xfconf-query) from a fixed argument vector, without a shell, and reads its output.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace pavlune::platform::posix {

class CommandRunner {
public:
    struct Result {
        int exitStatus = -1;  // -1: did not run to a normal end (not found, signalled, timed out)
        std::string output;   // standard output, capped
    };

    // Runs argv[0] from PATH with the process's environment; standard input is /dev/null and standard error is
    // dropped. A run that outlasts `timeout` is killed.
    static Result run(const std::vector<std::string>& argv,
                      std::chrono::milliseconds timeout = std::chrono::seconds(5));
};

}  // namespace pavlune::platform::posix
