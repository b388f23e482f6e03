// Naming the holder: the order of the three sources, the password-manager scan and its sort, display names, path rules.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "secureinput/SecureInputMonitor.h"
#include "settings/Settings.h"
#include "support/SimFixture.h"

namespace pavlune {
namespace {

using platform::AccessibleApplication;

// Fills the simulated desktop's tables and then calls the static functions of SecureInputMonitor
// directly. No monitor object is created, so no timer or scheduler takes part and each result
// follows from the tables alone.
class CulpritSearchTest : public test::SimFixture {
protected:
    // Assigning by pid replaces an earlier path, which lets a test put a different program behind
    // the same pid.
    void process(pid_t pid, const std::string& path) { desktop.processes->processes[pid] = path; }
    // The application is appended to the list in call order, and the focus search goes through it
    // in that order. The id enters focusedPassword only when the flag is set, so an application
    // can be listed without a focused password field.
    void accessible(const std::string& id, pid_t pid, bool focusedPassword) {
        desktop.passwordFields->listed.push_back(AccessibleApplication{id, pid});
        if (focusedPassword) desktop.passwordFields->focusedPassword.insert(id);
    }
    // Reduces the record to its pid so that "nobody found" and "this process" compare as one
    // optional value.
    std::optional<pid_t> culpritPid() {
        auto culprit = SecureInputMonitor::identifyCulprit();
        return culprit ? std::optional<pid_t>(culprit->pid) : std::nullopt;
    }
};

// Each row removes or spoils one source and names the next one expected to answer. In the second
// row pid 10 has the focused field but no path, so the search moves on to holder 20 although the
// field was found first.
TEST_F(CulpritSearchTest, SourcesAreAskedInOrderOfTrustAndUnreadablePathsFallThrough) {
    struct Case {
        const char* name;
        bool browserField;       // pid 10: a browser with a focused password field
        bool browserReadable;    // its executable path can be read
        std::optional<pid_t> holder;  // what the grab tracker names
        bool holderReadable;
        bool managerRunning;     // pid 30: a known password manager
        std::optional<pid_t> expected;
    } cases[] = {
        {"field beats holder and manager", true, true, 20, true, true, 10},
        {"field's path unreadable: the holder", true, false, 20, true, true, 20},
        {"holder's path unreadable: the manager", false, false, 20, false, true, 30},
        {"holder zero means none", false, false, 0, true, true, 30},
        {"holder negative is never a pid", false, false, -5, true, false, std::nullopt},
        {"nothing anywhere", false, false, std::nullopt, false, false, std::nullopt},
    };
    for (const auto& c : cases) {
        // The rows share one fixture, so entries left by the previous row would answer for this
        // one. The holder needs no clearing because it is assigned in each pass, even when it is
        // nullopt.
        desktop.processes->processes.clear();
        desktop.passwordFields->listed.clear();
        desktop.passwordFields->focusedPassword.clear();
        if (c.browserField) accessible(":1.10", 10, true);
        if (c.browserReadable) process(10, "/usr/lib/firefox/firefox");
        desktop.secureInput->holder = c.holder;
        // The holder is tested before it is dereferenced. Holders 0 and -5 also get a readable
        // path here, so those rows show that the pid value itself is refused and not that its path
        // was missing.
        if (c.holder && c.holderReadable) process(*c.holder, "/usr/bin/pinentry-gtk-2");
        if (c.managerRunning) process(30, "/usr/bin/keepassxc");
        EXPECT_EQ(culpritPid(), c.expected) << c.name;
    }
}

// Four applications are listed, but only two are asked: 5 is our own process, 6 is asked and
// hangs, 7 answers with a focused password field, and the search ends there without asking 8.
TEST_F(CulpritSearchTest, FocusedFieldSkipsOurselvesAndHungApplicationsWithTheShortTimeout) {
    desktop.processes->ownProcess = 5;
    // Our own process gets a readable path as well, so skipping it cannot be explained by the rule
    // on unreadable paths.
    process(5, "/opt/Pavlune.app/bin/pavlune");
    process(6, "/usr/bin/hung");
    process(7, "/usr/lib/firefox/firefox");
    process(8, "/usr/bin/keepassxc");
    accessible(":1.5", 5, true);  // our own settings window's field never counts
    accessible(":1.6", 6, false);
    desktop.passwordFields->hung.insert(":1.6");
    accessible(":1.7", 7, true);
    accessible(":1.8", 8, true);
    auto culprit = SecureInputMonitor::identifyCulprit();
    ASSERT_TRUE(culprit);
    EXPECT_EQ(culprit->pid, 7);
    // No application is registered in the workspace for pid 7 and its path has no bundle, so the
    // name is the last path component.
    EXPECT_EQ(culprit->displayName, "firefox");
    EXPECT_FALSE(culprit->isKnownPasswordManager);  // a browser, even with a manager running
    const auto& asked = desktop.passwordFields->asked;
    // Stops the test on a wrong count, because the next lines index into the list.
    ASSERT_EQ(asked.size(), 2u);
    // The pair compares its double exactly, so the timeout passed must be the same value as the
    // literal 0.3, not merely close to it.
    EXPECT_EQ(asked[0], (std::pair<std::string, double>{":1.6", 0.3}));
    EXPECT_EQ(asked[1].first, ":1.7");
}

// Being an extension outranks the pid: 50 wins over 100 in the first row. Between two main
// applications the larger pid decides, so 300 wins over 100.
TEST_F(CulpritSearchTest, PasswordManagerScanPrefersExtensionsThenHigherPids) {
    struct Case {
        const char* name;
        std::vector<std::pair<pid_t, std::string>> processes;
        std::optional<pid_t> expected;
    } cases[] = {
        {"extension before its main application",
         {{100, "/Applications/Bitwarden.app/Contents/MacOS/Bitwarden"},
          {50, "/Applications/Bitwarden.app/Contents/PlugIns/safari.appex/Contents/MacOS/safari"}},
         50},
        {"the extension test ignores case", {{100, "/opt/bitwarden/bitwarden"}, {50, "/opt/Bitwarden/Safari.APPEX/x"}}, 50},
        {"higher pid among main applications", {{100, "/usr/bin/keepassxc"}, {300, "/opt/1Password/1password"}}, 300},
        {"case-insensitive names", {{12, "/Applications/KeePassXC.app/Contents/MacOS/KeePassXC"}}, 12},
        {"two-word name", {{13, "/opt/Proton Pass/proton-pass"}, {14, "/usr/bin/vim"}}, 13},
        {"not a password manager", {{15, "/usr/bin/gpg-agent"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        desktop.processes->processes.clear();
        for (const auto& [pid, path] : c.processes) process(pid, path);
        auto found = SecureInputMonitor::findRunningPasswordManager();
        EXPECT_EQ(found ? std::optional<pid_t>(found->pid) : std::nullopt, c.expected) << c.name;
        // The last row finds nothing, so the record may be read only after this check.
        if (found) {
            EXPECT_TRUE(found->isKnownPasswordManager) << c.name;
        }
    }
}

// The name comes from the registered application if it has a non-empty one, then from the
// outermost ".app" component, then from the last path component. For the Outer.app row this gives
// "Outer", not "Inner" or "inner".
TEST_F(CulpritSearchTest, DisplayNamesInBothLanguages) {
    const std::string extension = "/Applications/Bitwarden.app/Contents/PlugIns/safari.appex/Contents/MacOS/safari";
    auto named = desktop.workspace->makeApp(61, "Bitwarden Desktop");
    desktop.workspace->add(named);
    // Registered on purpose with an empty name: pid 62 has a workspace entry, unlike pid 60, yet
    // must end at the same bundle name.
    auto unnamed = desktop.workspace->makeApp(62, "");
    desktop.workspace->add(unnamed);
    struct Case {
        pid_t pid;
        std::string path;
        const char* ja;
        const char* en;
    } cases[] = {
        {60, extension, "Bitwarden（Safari拡張）", "Bitwarden (Safari extension)"},
        {61, extension, "Bitwarden Desktop（Safari拡張）", "Bitwarden Desktop (Safari extension)"},
        {62, extension, "Bitwarden（Safari拡張）", "Bitwarden (Safari extension)"},  // an empty name does not count
        {61, "/usr/bin/bitwarden", "Bitwarden Desktop", "Bitwarden Desktop"},
        {63, "/Applications/Outer.app/Contents/Helpers/Inner.app/Contents/MacOS/inner", "Outer", "Outer"},
        {64, "/usr/bin/keepassxc", "keepassxc", "keepassxc"},
        {65, "/opt/tools/helper.appex/run", "run", "run"},  // no bundle name: the last component, no suffix
        {66, "/opt/Foo.apps/x.application/bin", "bin", "bin"},  // ".app" must end the component
    };
    for (const auto& c : cases) {
        // Set again in each pass because the previous one ended in English, and the suffix follows
        // the language at the time of the call.
        Settings::shared().setLanguage("ja");
        EXPECT_EQ(SecureInputMonitor::displayName(c.pid, c.path), c.ja) << c.path;
        Settings::shared().setLanguage("en");
        EXPECT_EQ(SecureInputMonitor::displayName(c.pid, c.path), c.en) << c.path;
    }
}

// A process counts as the same only if both its start time and its path still match the record.
// The test changes one at a time.
TEST_F(CulpritSearchTest, RecordCarriesPathFlagAndStartTime) {
    process(70, "/opt/1Password 7/1Password 7");
    desktop.processes->startTimes[70] = 123456;
    auto culprit = SecureInputMonitor::makeCulprit(70, "/opt/1Password 7/1Password 7");
    EXPECT_EQ(culprit.pid, 70);
    EXPECT_EQ(culprit.executablePath, "/opt/1Password 7/1Password 7");
    EXPECT_TRUE(culprit.isKnownPasswordManager);
    EXPECT_EQ(culprit.startTime, 123456u);
    EXPECT_TRUE(SecureInputMonitor::isSameProcess(culprit));
    desktop.processes->startTimes[70] = 999999;  // the pid now names a later process
    EXPECT_FALSE(SecureInputMonitor::isSameProcess(culprit));
    // Puts the matching start time back so that the changed path is the only difference left to
    // detect.
    desktop.processes->startTimes[70] = 123456;
    process(70, "/usr/bin/other");
    EXPECT_FALSE(SecureInputMonitor::isSameProcess(culprit));
}

// Of the seven listed pids, 9, 4 and 5 remain in listing order, unsorted. 0 and -2 are not valid
// pids, 3 has a path that is too long and 77 has no path.
TEST_F(CulpritSearchTest, ProcessListingKeepsItsOrderAndThePathRules) {
    // The slash replaces one character, so the paths built below are exactly 1023 and 1024 bytes
    // long, one on each side of the limit.
    const std::string longest(1023, 'a');
    const std::string tooLong(1024, 'a');
    process(9, "/" + longest.substr(1));
    process(3, "/" + tooLong.substr(1));
    // 0xFF is not valid in UTF-8, and 0xC3 needs a continuation byte but is followed by "n". Each
    // becomes its own U+FFFD, giving two replacements in the expected path.
    process(4, std::string("/opt/bad\xFF\xC3name", 14));
    // The explicit length of 13 (8 + 1 + 4) keeps the zero byte and the tail in the string;
    // without it the constructor would stop at the zero and the cut would not be tested.
    process(5, std::string("/opt/cut\0tail", 13));
    desktop.processes->listing = std::vector<pid_t>{9, 0, -2, 3, 4, 77, 5};
    auto listed = SecureInputMonitor::runningProcesses();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].first, 9);
    EXPECT_EQ(listed[0].second.size(), 1023u);
    EXPECT_EQ(listed[1], (std::pair<pid_t, std::string>{4, "/opt/bad\xEF\xBF\xBD\xEF\xBF\xBDname"}));
    EXPECT_EQ(listed[2], (std::pair<pid_t, std::string>{5, "/opt/cut"}));
    // An overlong path is refused outright, not shortened to the limit.
    EXPECT_EQ(SecureInputMonitor::executablePath(3), std::nullopt);
    EXPECT_EQ(SecureInputMonitor::executablePath(77), std::nullopt);
}

}  // namespace
}  // namespace pavlune
