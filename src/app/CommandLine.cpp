// The command line: one action per run; `--login` keeps its own argument handling.
#include "app/CommandLine.h"

#include <algorithm>

namespace pavlune {

namespace {

using Action = CommandLine::Action;

// Turns the argument list into a single Request and supplies the texts the command-line programs
// print. parse() walks the arguments once, lets the first action option claim the run and returns
// through problem() at the first contradiction or unknown word. A usage error is thus an ordinary
// Request with its reason filled in, and nothing here prints or exits. The remaining methods just
// build strings for the caller to write out.
CommandLine::Request problem(std::string what) {
    CommandLine::Request request;
    request.action = Action::usageError;
    request.problem = std::move(what);
    return request;
}

}  // namespace

// Starts at index 1 because the program's own name comes first. With no option the Request keeps
// its default action, run. Internal arguments are skipped before any other test, so they never
// clash with an action.
CommandLine::Request CommandLine::parse(const std::vector<std::string>& arguments,
                                        const std::vector<std::string>& internal) {
    Request request;
    std::string chosen;
    bool reverse = false;
    // Repeating an option is accepted, a different one is not: "--quit --quit" is a quit, while
    // "--quit --settings" fails with "--quit and --settings cannot be used together".
    auto choose = [&](Action action, const std::string& option) {
        if (!chosen.empty() && chosen != option) return false;
        chosen = option;
        request.action = action;
        return true;
    };
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (std::find(internal.begin(), internal.end(), argument) != internal.end()) continue;
        bool known = true;
        // The following word is skipped as the value unless it starts with a dash. In "--login on"
        // the word "on" would otherwise be an unexpected argument; in "--login --quit" the second
        // option is still read and reported as a clash.
        if (argument == "--login") {
            known = choose(Action::login, argument);
            // Its value (on, off, status) is read where the login switch is handled.
            if (i + 1 < arguments.size() && arguments[i + 1].rfind("-", 0) != 0) ++i;
        } else if (argument == "--switch") {
            known = choose(Action::handOverSwitch, argument);
        } else if (argument == "--reverse") {
            reverse = true;
        } else if (argument == "--help" || argument == "-h") {
            // Both spellings are recorded as "--help", so "-h --help" counts as one option
            // repeated.
            known = choose(Action::help, "--help");
        } else if (argument == "--version") {
            known = choose(Action::version, argument);
        } else if (argument == "--settings") {
            known = choose(Action::settings, argument);
        } else if (argument == "--quit") {
            // The double-dash test must stay ahead of the single-dash one, which matches "--foo"
            // as well and would let a mistyped option pass as Qt's.
            known = choose(Action::quit, argument);
        } else if (argument.rfind("--", 0) == 0) {
            return problem("unknown option " + argument);
        } else if (argument.rfind("-", 0) == 0) {
            // Qt's own (-style fusion, -reverse): with its value, when one follows.
            if (i + 1 < arguments.size() && arguments[i + 1].rfind("-", 0) != 0) ++i;
        } else {
            return problem("unexpected argument " + argument);
        }
        if (!known) return problem(chosen + " and " + argument + " cannot be used together");
    }
    // Checked after the loop so that "--reverse --switch" works in either order. Alone, or with
    // another action, --reverse is an error.
    if (reverse && request.action != Action::handOverSwitch) return problem("--reverse goes with --switch");
    request.reverse = reverse;
    return request;
}

// Written by hand, separately from parse(): an option added there has to be added here too.
std::string CommandLine::usage() {
    return "Usage: pavlune [OPTION]\n"
           "A grid application switcher: hold Super (or Alt) and press Tab.\n"
           "\n"
           "Without an option, starts the switcher (or, when one runs already, ends at once).\n"
           "  --settings           open the running switcher's settings window (starting the switcher if none runs)\n"
           "  --quit               quit the running switcher\n"
           "  --switch [--reverse] start a switch in the running switcher, as its hotkey would (for a\n"
           "                       compositor's key binding; pavlune-switch does the same, faster)\n"
           "  --login on|off|status\n"
           "                       start the switcher at login, or not, or say which\n"
           "  --version            print the version and where updates come from\n"
           "  --help               print this help\n";
}

std::string CommandLine::switchUsage() {
    return "Usage: pavlune-switch [--reverse]\n"
           "Hands a press of the switcher's hotkey to the running Pavlune, for a compositor's key binding.\n"
           "\n"
           "  --reverse  as with Shift held: the selection moves backwards\n"
           "  --help     print this help\n";
}

std::string CommandLine::nothingToSwitchWith() {
    return "pavlune: Pavlune is not running, so there is nothing to switch with.\n";
}

std::string CommandLine::unreachable(const std::string& socket) {
    return "pavlune: the running Pavlune cannot be reached at " + socket + ".\n";
}

// Both an owner and signed updates are needed for the second form. Version "1.2.3" with an owner
// but unsigned updates still gives "Pavlune 1.2.3" followed by "Updates: none".
std::string CommandLine::versionText(const std::string& version, const std::string& updateOwner, bool updatesSigned) {
    std::string text = "Pavlune " + version + "\n";
    if (updateOwner.empty() || !updatesSigned) return text + "Updates: none (this build trusts no release key)\n";
    return text + "Updates: signed releases of " + updateOwner + "\n";
}

}  // namespace pavlune
