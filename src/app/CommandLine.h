// What the command line asks for: one action (run the switcher, or hand something to the running one, or print and
// end), and the usage text that lists every option.
#pragma once

#include <string>
#include <vector>

namespace pavlune {

class CommandLine {
public:
    enum class Action { run, login, handOverSwitch, help, version, settings, quit, usageError };
    struct Request {
        Action action = Action::run;
        // With handOverSwitch: Shift was held.
        bool reverse = false;
        // With usageError: what was wrong, for the line before the usage.
        std::string problem;
    };

    // `arguments` as main got them, the program first. `internal` are arguments the program passes to itself
    // (the relaunch after an update); single-dash arguments are Qt's own and pass through.
    static Request parse(const std::vector<std::string>& arguments, const std::vector<std::string>& internal = {});
    static std::string usage();
    // pavlune-switch's own usage.
    static std::string switchUsage();
    // What a hand-over to the running switcher says when it fails: none runs (for a switch), or its socket at
    // `socket` does not answer. One line each, with its newline.
    static std::string nothingToSwitchWith();
    static std::string unreachable(const std::string& socket);
    // "Pavlune 1.2.3", then where updates come from.
    static std::string versionText(const std::string& version, const std::string& updateOwner, bool updatesSigned);
};

}  // namespace pavlune
