// The command line: each option's action, the combinations that make no sense, and Qt's own options let through.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/CommandLine.h"

namespace pavlune {
namespace {

using Action = CommandLine::Action;

// Feeds argument lists to the parser and compares the request it returns: an action, the reverse
// flag and, for a usage error, a message. Two tables cover accepted and refused lines, with the
// program name put in front of each row as in a real argument vector. The last test checks the
// usage and version texts, which are built without parsing.
TEST(CommandLineTest, EachOptionAsksForOneAction) {
    struct Case {
        std::vector<std::string> arguments;
        Action action;
        // True only in the rows that pair --reverse with --switch, in either order.
        bool reverse;
    };
    // Repeating an option is no conflict, as the last row shows; two different actions are, as the
    // next test shows.
    const Case cases[] = {
        {{}, Action::run, false},
        {{"--login"}, Action::login, false},
        {{"--login", "on"}, Action::login, false},
        {{"--switch"}, Action::handOverSwitch, false},
        {{"--switch", "--reverse"}, Action::handOverSwitch, true},
        {{"--reverse", "--switch"}, Action::handOverSwitch, true},
        {{"--help"}, Action::help, false},
        {{"-h"}, Action::help, false},
        {{"--version"}, Action::version, false},
        {{"--settings"}, Action::settings, false},
        {{"--quit"}, Action::quit, false},
        // The relaunch after an update passes its own marker; Qt's options pass with their values.
        {{"--after-update"}, Action::run, false},
        {{"-style", "fusion", "--settings"}, Action::settings, false},
        {{"--quit", "--quit"}, Action::quit, false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments{"pavlune"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        // The second list names markers that the parser lets through without an action, so
        // --after-update gives a plain run.
        const auto request = CommandLine::parse(arguments, {"--after-update"});
        EXPECT_EQ(request.action, c.action) << ::testing::PrintToString(c.arguments) << ": " << request.problem;
        EXPECT_EQ(request.reverse, c.reverse) << ::testing::PrintToString(c.arguments);
    }
}

TEST(CommandLineTest, WhatMakesNoSenseIsSaid) {
    struct Case {
        std::vector<std::string> arguments;
        // Compared in full, so a change of wording in the parser has to be made here too.
        std::string problem;
    };
    // Where two options clash, the message names them in the order given: --settings before
    // --quit.
    const Case cases[] = {
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{"--settings", "--quit"}, "--settings and --quit cannot be used together"},
        {{"--login", "on", "--switch"}, "--login and --switch cannot be used together"},
        {{"--reverse"}, "--reverse goes with --switch"},
        {{"stray"}, "unexpected argument stray"},
        // --login's value is its own; anything after it is judged again.
        {{"--login", "on", "extra"}, "unexpected argument extra"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments{"pavlune"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        // No markers are passed here, so the parser's own rules alone decide.
        const auto request = CommandLine::parse(arguments);
        EXPECT_EQ(request.action, Action::usageError) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(request.problem, c.problem) << ::testing::PrintToString(c.arguments);
    }
}

TEST(CommandLineTest, TheUsageListsEveryOptionAndTheVersionSaysWhereUpdatesComeFrom) {
    const auto usage = CommandLine::usage();
    // Looks for each name anywhere in the text, so order and layout of the usage may change
    // freely.
    for (const char* option : {"--settings", "--quit", "--switch", "--reverse", "--login", "--version", "--help"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
    // The flag selects the second line: true names the source of signed releases, false says that
    // there are no updates and leaves the name out.
    EXPECT_EQ(CommandLine::versionText("1.4.0", "pavlune-app", true),
              "Pavlune 1.4.0\nUpdates: signed releases of pavlune-app\n");
    EXPECT_EQ(CommandLine::versionText("1.4.0", "pavlune-app", false),
              "Pavlune 1.4.0\nUpdates: none (this build trusts no release key)\n");
}

}  // namespace
}  // namespace pavlune
