// Which desktop binding holds the hotkey and the exact commands that release it, with the desktops' tools scripted:
// the argument vectors are what GNOME's gsettings and Xfce's xfconf-query receive.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/freedesktop/LinuxDesktopShortcuts.h"

namespace pavlune::platform::freedesktop {
namespace {

using Desktop = LinuxDesktopShortcuts::Desktop;

// Checks how the desktop holding a hotkey is identified and how release() frees that hotkey. The
// static helpers work on text alone, so they are called with literals. For release(), a
// ScriptedTools object takes the place of the command-line tools: a test stores answers by
// argument vector, passes runner() through Options and then inspects the recorded calls. An answer
// changes only when the test replaces it, so a successful write does not show up in a later read.
// The last test runs real child processes through posix::CommandRunner.
TEST(LinuxDesktopShortcutsTest, TheRunningManagerNamesTheDesktopBeforeTheSessionVariable) {
    struct Case {
        const char* manager;
        const char* currentDesktop;
        Desktop expected;
    };
    // A non-empty manager name decides alone: Openbox with XFCE and i3 with GNOME both give other,
    // so an unknown manager does not fall through to the variable. The variable counts only when
    // the manager is empty, and one entry of its colon-separated list is enough, as in
    // ubuntu:GNOME.
    const Case cases[] = {
        {"Mutter", "", Desktop::gnome},           {"GNOME Shell", "", Desktop::gnome},
        {"Xfwm4", "GNOME", Desktop::xfce},        {"KWin", "", Desktop::kde},
        {"Openbox", "XFCE", Desktop::other},      {"i3", "GNOME", Desktop::other},
        {"", "ubuntu:GNOME", Desktop::gnome},     {"", "XFCE", Desktop::xfce},
        {"", "KDE", Desktop::kde},                {"", "", Desktop::other},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LinuxDesktopShortcuts::desktopOf(c.manager, c.currentDesktop), c.expected)
            << c.manager << " / " << c.currentDesktop;
    }
}

TEST(LinuxDesktopShortcutsTest, GVariantStringArraysReadAndWriteBack) {
    using Strings = std::vector<std::string>;
    EXPECT_EQ(LinuxDesktopShortcuts::parseStringArray("['<Super>Tab', '<Alt>Tab']\n"), (Strings{"<Super>Tab", "<Alt>Tab"}));
    // GVariant prints an empty array with its type in front. It has to read as an empty list and
    // not as nullopt, which stands for unreadable text.
    EXPECT_EQ(LinuxDesktopShortcuts::parseStringArray("@as []\n"), Strings{});
    EXPECT_EQ(LinuxDesktopShortcuts::parseStringArray("[\"<Alt>Tab\"]"), Strings{"<Alt>Tab"});
    // After C++ unescaping the text holds a backslash before the quote, so the parser must not end
    // the string at that quote.
    EXPECT_EQ(LinuxDesktopShortcuts::parseStringArray("['it\\'s']"), Strings{"it's"});
    // Anything else is no list: the binding is left alone.
    for (const char* bad : {"", "'<Super>Tab'", "['<Super>Tab'", "[<Super>Tab]", "No such schema"}) {
        EXPECT_EQ(LinuxDesktopShortcuts::parseStringArray(bad), std::nullopt) << bad;
    }
    // The writer uses single quotes and escapes a quote inside an element, so its output can be
    // read back by parseStringArray.
    EXPECT_EQ(LinuxDesktopShortcuts::formatStringArray({"<Alt>Tab", "it's"}), "['<Alt>Tab', 'it\\'s']");
    EXPECT_EQ(LinuxDesktopShortcuts::formatStringArray({}), "[]");
}

TEST(LinuxDesktopShortcutsTest, AcceleratorsMatchTheHotkeyInEitherSpelling) {
    EXPECT_TRUE(LinuxDesktopShortcuts::acceleratorIs("<Super>Tab", "Super+Tab"));
    // Mod4 and Super count as the same modifier, and the case of the key name is ignored.
    EXPECT_TRUE(LinuxDesktopShortcuts::acceleratorIs("<Mod4>tab", "Super+Tab"));
    EXPECT_TRUE(LinuxDesktopShortcuts::acceleratorIs("<Alt>Tab", "Alt+Tab"));
    // The modifiers must match exactly: an additional Shift makes it another shortcut, which must
    // not be released by mistake.
    EXPECT_FALSE(LinuxDesktopShortcuts::acceleratorIs("<Shift><Super>Tab", "Super+Tab"));
    EXPECT_FALSE(LinuxDesktopShortcuts::acceleratorIs("<Alt>Tab", "Super+Tab"));
}

TEST(LinuxDesktopShortcutsTest, KdeNamesTheShortcutWhoseActiveKeysHoldTheHotkey) {
    // Each entry reads action=active keys,default keys,description. Several active keys are
    // separated by a literal backslash and t, which is why the source has a doubled backslash.
    // Meta here corresponds to Super in the hotkey.
    const std::string file =
        "[kwin]\n"
        "Walk Through Windows=Alt+Tab,Alt+Tab,Walk Through Windows\n"
        "Walk Through Windows Alternative=Meta+Tab\\tMeta+Q,none,Walk Through Windows Alternative\n"
        "[plasmashell]\n"
        "next activity=none,Meta+Tab,Walk through activities\n";
    // Meta+Tab is the first of two active keys in this entry. The plasmashell entry has it only in
    // the default column, so it is not the holder.
    EXPECT_EQ(LinuxDesktopShortcuts::kdeShortcutHolding(file, "Super+Tab"), "Walk Through Windows Alternative");
    EXPECT_EQ(LinuxDesktopShortcuts::kdeShortcutHolding(file, "Alt+Tab"), "Walk Through Windows");
    // A default that the user switched off ("none") holds nothing.
    EXPECT_EQ(LinuxDesktopShortcuts::kdeShortcutHolding("[plasmashell]\nnext activity=none,Meta+Tab,x\n", "Super+Tab"),
              std::nullopt);
}

// The desktop's tools, scripted: answers by argument vector, and every call recorded.
class ScriptedTools {
public:
    // The returned function captures this, so the ScriptedTools object must outlive every use of
    // the runner. An argument vector without an exact match is still recorded, but it answers with
    // exit status 1 and no output, like a failed command.
    LinuxDesktopShortcuts::Runner runner() {
        return [this](const std::vector<std::string>& argv) {
            calls.push_back(argv);
            auto found = answers.find(argv);
            return found == answers.end() ? posix::CommandRunner::Result{1, ""} : found->second;
        };
    }
    std::map<std::vector<std::string>, posix::CommandRunner::Result> answers;
    std::vector<std::vector<std::string>> calls;
};

TEST(LinuxDesktopShortcutsTest, GnomeReleaseKeepsTheBindingsOtherKeysAndFreesTheOverlayKey) {
    ScriptedTools tools;
    const std::vector<std::string> getSwitch{"gsettings", "get", "org.gnome.desktop.wm.keybindings",
                                             "switch-applications"};
    const std::vector<std::string> getOverlay{"gsettings", "get", "org.gnome.mutter", "overlay-key"};
    tools.answers[getSwitch] = {0, "['<Super>Tab', '<Alt>Tab']\n"};
    tools.answers[getOverlay] = {0, "'Super_L'\n"};
    // The expected write is the old list without the hotkey: '<Super>Tab' goes and '<Alt>Tab'
    // stays. Writing an empty list would take away the user's other key as well.
    const std::vector<std::string> setSwitch{"gsettings", "set", "org.gnome.desktop.wm.keybindings",
                                             "switch-applications", "['<Alt>Tab']"};
    // The last argument is two quote characters, the GVariant text for an empty string, and not an
    // empty argument.
    const std::vector<std::string> setOverlay{"gsettings", "set", "org.gnome.mutter", "overlay-key", "''"};
    LinuxDesktopShortcuts::Options options;
    options.run = tools.runner();
    LinuxDesktopShortcuts shortcuts(options);

    // One holder can name several settings, separated by a comma, and release() has to clear both
    // of them.
    const DesktopShortcut holder{"GNOME", "switch-applications, overlay-key", true};
    // The release re-reads the settings afterwards: it answers true only once they no longer hold the hotkey.
    tools.answers[setSwitch] = {0, ""};
    tools.answers[setOverlay] = {0, ""};
    EXPECT_FALSE(shortcuts.release(holder, "Super+Tab")) << "the scripted settings never change";
    // The false result alone would also fit a release that did nothing, so the recorded calls
    // prove that both writes were attempted. Their order is left open.
    EXPECT_NE(std::find(tools.calls.begin(), tools.calls.end(), setSwitch), tools.calls.end());
    EXPECT_NE(std::find(tools.calls.begin(), tools.calls.end(), setOverlay), tools.calls.end());

    // Alt+Tab is not the overlay key's business.
    tools.calls.clear();
    // The result is ignored here. Only the absence of the overlay-key write matters, since that
    // key can collide with Super+Tab but not with Alt+Tab.
    shortcuts.release(DesktopShortcut{"GNOME", "switch-applications", true}, "Alt+Tab");
    EXPECT_EQ(std::find(tools.calls.begin(), tools.calls.end(), setOverlay), tools.calls.end());
    // A shortcut that cannot be released is never touched.
    tools.calls.clear();
    // The false in the last field makes release() refuse before it runs even a query, so the list
    // of calls stays empty.
    EXPECT_FALSE(shortcuts.release(DesktopShortcut{"KDE Plasma", "Walk Through Windows", false}, "Super+Tab"));
    EXPECT_TRUE(tools.calls.empty());
}

TEST(LinuxDesktopShortcutsTest, XfceReleaseCopiesTheDefaultsOnceThenDropsTheOneShortcut) {
    ScriptedTools tools;
    const std::vector<std::string> list{"xfconf-query", "-c", "xfce4-keyboard-shortcuts", "-l", "-v"};
    // Each line holds a property path, padding and a value. The /commands entry is there to show
    // that only the /xfwm4 defaults are copied.
    tools.answers[list] = {0,
                           "/commands/default/<Alt>F2        xfce4-appfinder\n"
                           "/xfwm4/default/<Alt>Tab          cycle_windows_key\n"
                           "/xfwm4/default/<Super>Tab        switch_window_key\n"};
    auto query = [](std::vector<std::string> rest) {
        std::vector<std::string> argv{"xfconf-query", "-c", "xfce4-keyboard-shortcuts"};
        argv.insert(argv.end(), rest.begin(), rest.end());
        return argv;
    };
    // The order matters: list, switch on the override, copy both defaults into the custom set,
    // then remove the one shortcut. <Super>Tab is copied too and removed by the last command,
    // while <Alt>Tab survives as a custom entry.
    const std::vector<std::vector<std::string>> expected{
        list,
        query({"-p", "/xfwm4/custom/override", "-n", "-t", "bool", "-s", "true"}),
        query({"-p", "/xfwm4/custom/<Alt>Tab", "-n", "-t", "string", "-s", "cycle_windows_key"}),
        query({"-p", "/xfwm4/custom/<Super>Tab", "-n", "-t", "string", "-s", "switch_window_key"}),
        query({"-p", "/xfwm4/custom/<Super>Tab", "-r"}),
    };
    // emplace() leaves an existing key alone, so the listing scripted above keeps its output and
    // only the four writing commands get an empty success.
    for (const auto& argv : expected) tools.answers.emplace(argv, posix::CommandRunner::Result{0, ""});
    LinuxDesktopShortcuts::Options options;
    options.run = tools.runner();
    LinuxDesktopShortcuts shortcuts(options);
    EXPECT_TRUE(shortcuts.release(DesktopShortcut{"Xfce", "switch_window_key", true}, "Super+Tab"));
    // Comparing the whole sequence also shows that nothing is listed again after the removal.
    // Unlike the GNOME case, release() answers true although the scripted listing never changes.
    EXPECT_EQ(tools.calls, expected);

    // With the user's own set already in use only the one shortcut goes.
    tools.calls.clear();
    tools.answers[list] = {0, "/xfwm4/custom/override           true\n/xfwm4/custom/<Super>Tab  switch_window_key\n"};
    EXPECT_TRUE(shortcuts.release(DesktopShortcut{"Xfce", "switch_window_key", true}, "Super+Tab"));
    EXPECT_EQ(tools.calls, (std::vector<std::vector<std::string>>{list, query({"-p", "/xfwm4/custom/<Super>Tab", "-r"})}));
}

TEST(LinuxDesktopShortcutsTest, ACommandThatCannotRunIsAFailureNotAnEmptyAnswer) {
    const auto missing = posix::CommandRunner::run({"/nonexistent/tool"});
    // Status -1 means that the command gave no exit status of its own, which sets it apart from a
    // tool that ran and returned a code such as 3.
    EXPECT_EQ(missing.exitStatus, -1);
    const auto echoed = posix::CommandRunner::run({"printf", "%s|", "a b", "'c'"});
    EXPECT_EQ(echoed.exitStatus, 0);
    EXPECT_EQ(echoed.output, "a b|'c'|") << "arguments reach the tool as given, with no shell between";
    EXPECT_EQ(posix::CommandRunner::run({"sh", "-c", "exit 3"}).exitStatus, 3);
    // The limit of 100 ms expires long before the 5 s sleep ends, so the child is stopped and
    // reported like a command that never ran.
    EXPECT_EQ(posix::CommandRunner::run({"sleep", "5"}, std::chrono::milliseconds(100)).exitStatus, -1) << "killed";
}

}  // namespace
}  // namespace pavlune::platform::freedesktop
