// The login item as a real autostart file in a temporary configuration folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/freedesktop/XdgAutostartLoginItems.h"
#include "platform/sim/SimMainBundle.h"

namespace pavlune::platform {
namespace {

using freedesktop::XdgAutostartLoginItems;

namespace fs = std::filesystem;

// Exercises the login item against real files in a temporary folder, together with the helpers
// that write and read Exec values. SetUp() lays out an installed bundle, items() makes a service
// over it, and entry() names the file the service should write; tests read, replace or delete that
// file and then ask for the status. The fixture shares the bundle object with the services and
// changes its path or identifier to set up a case. The generator tests go further and run
// systemd's own generator on the written entry.
constexpr const char* generator = "/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator";

// A file that cannot be opened reads as an empty string.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class XdgAutostartLoginItemsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/pavlune-autostart-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        // Only named here, not created, so registering has to make the folders itself.
        config = root / "config";
        bundle->identifier = "io.pavlune.Test";
        // The space in the folder name makes the Exec value need quotes.
        installBundle(root / "My Apps" / "Pavlune.app");
    }
    void TearDown() override { fs::remove_all(root); }

    // An installed bundle at `path` whose executable exists.
    void installBundle(const fs::path& path) {
        fs::create_directories(path / "bin");
        std::ofstream(path / "bin" / "pavlune") << "#!/bin/sh\nexit 0\n";
        // A newly written file has no execute permission; this sets mode 0744.
        fs::permissions(path / "bin" / "pavlune", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
        bundle->bundlePath = path.string();
    }
    // A new service for each call, so a status comes from the files and not from what an earlier
    // object remembers.
    XdgAutostartLoginItems items() { return XdgAutostartLoginItems(bundle, config.string()); }
    fs::path entry() { return config / "autostart" / "io.pavlune.Test.desktop"; }
    void writeEntry(const std::string& text) {
        // The stream does not create missing folders, so they must exist before it opens the file.
        fs::create_directories(entry().parent_path());
        std::ofstream(entry()) << text;
    }

    fs::path root;
    fs::path config;
    std::shared_ptr<sim::SimMainBundle> bundle = std::make_shared<sim::SimMainBundle>();
};

TEST_F(XdgAutostartLoginItemsTest, RegisterWritesAnEntryThatReadsBackAsEnabledAndUnregisterRemovesIt) {
    auto service = items();
    EXPECT_EQ(service.status(), LoginItemStatus::notRegistered);
    ASSERT_EQ(service.registerItem(), "");
    ASSERT_TRUE(fs::is_regular_file(entry()));
    struct stat info {};
    ASSERT_EQ(::stat(entry().c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: writable by the owner,
    // readable by everyone.
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    EXPECT_EQ(service.status(), LoginItemStatus::enabled);

    auto text = readFile(entry());
    // Searching backwards from position 0 can only match at the very start, so the group header
    // must come first.
    EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_NE(text.find("Exec=\"" + (root / "My Apps/Pavlune.app/bin/pavlune").string() + "\"\n"), std::string::npos);
    EXPECT_NE(text.find("Type=Application\n"), std::string::npos);
    // No temporary file is left beside the entry.
    EXPECT_EQ(std::distance(fs::directory_iterator(entry().parent_path()), fs::directory_iterator()), 1);

    // Registering again rewrites the same entry.
    ASSERT_EQ(service.registerItem(), "");
    EXPECT_EQ(readFile(entry()), text);

    ASSERT_EQ(service.unregisterItem(), "");
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_EQ(service.status(), LoginItemStatus::notRegistered);
    EXPECT_EQ(service.unregisterItem(), "") << "removing an absent entry is not an error";
}

TEST_F(XdgAutostartLoginItemsTest, EntriesSwitchedOffByTheDesktopNeedApproval) {
    // Quoted as the service does it, so the program resolves and only the extra lines decide the
    // status.
    auto exec = "Exec=" + XdgAutostartLoginItems::quoteExecArgument(bundle->bundlePath + "/bin/pavlune") + "\n";
    struct Case {
        std::string extra;
        LoginItemStatus status;
    };
    // In the last row Hidden belongs to another group and must not affect the entry.
    const std::vector<Case> cases = {
        {"Hidden=true\n", LoginItemStatus::requiresApproval},
        {"X-GNOME-Autostart-enabled=false\n", LoginItemStatus::requiresApproval},
        {"Hidden=false\nX-GNOME-Autostart-enabled=true\n", LoginItemStatus::enabled},
        {"[Desktop Action x]\nHidden=true\n", LoginItemStatus::enabled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra);
        writeEntry("[Desktop Entry]\nType=Application\nName=Pavlune\n" + exec + c.extra);
        EXPECT_EQ(items().status(), c.status);
    }
}

TEST_F(XdgAutostartLoginItemsTest, AnEntryWhoseProgramDoesNotResolveIsNotRegistered) {
    // The explicit length 13 keeps the NUL and the text after it; without it the string would end
    // at "garbage".
    for (const auto& text : {std::string("[Desktop Entry]\nExec=/nonexistent/pavlune\n"), std::string("[Desktop Entry]\nName=x\n"),
                             std::string("[Desktop Entry]\nExec=\"/unterminated\n"), std::string("garbage\0bytes", 13),
                             std::string("[Desktop Entry]\nExec=" + bundle->bundlePath + "/bin/pavlune\nTryExec=/missing\n")}) {
        writeEntry(text);
        EXPECT_EQ(items().status(), LoginItemStatus::notRegistered) << text;
    }
    ASSERT_EQ(items().registerItem(), "");
    fs::remove(fs::path(bundle->bundlePath) / "bin" / "pavlune");
    EXPECT_EQ(items().status(), LoginItemStatus::notRegistered) << "a moved or deleted bundle leaves a stale entry";
}

TEST_F(XdgAutostartLoginItemsTest, OutsideAnInstalledBundleRegistrationIsRefused) {
    auto build = root / "build";
    fs::create_directories(build / "bin");
    bundle->bundlePath = build.string();
    auto error = items().registerItem();
    EXPECT_NE(error.find("not running from an installed bundle"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_EQ(items().status(), LoginItemStatus::notFound);

    // Both folders lack the program, yet the messages differ: the first path is refused as not
    // being an installed bundle, this one for the missing executable.
    installBundle(root / "Empty.app");
    fs::remove(root / "Empty.app" / "bin" / "pavlune");
    error = items().registerItem();
    EXPECT_NE(error.find("no executable at"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(entry()));
}

TEST_F(XdgAutostartLoginItemsTest, PathsNoLauncherCanStartAreRefused) {
    // quoteExecArgument has a written form for each of these characters, so the refusal is a rule
    // of registerItem itself.
    for (const char* folder : {"100%", "back\\slash", "new\nline"}) {
        SCOPED_TRACE(folder);
        installBundle(root / folder / "Pavlune.app");
        auto error = items().registerItem();
        EXPECT_NE(error.find("Pavlune.app"), std::string::npos) << error;
        EXPECT_FALSE(fs::exists(entry()));
    }
}

TEST_F(XdgAutostartLoginItemsTest, AnUnwritableFolderIsReportedNotHidden) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
    fs::create_directories(config);
    // The folder can still be read and entered, but nothing can be created in it.
    fs::permissions(config, fs::perms::owner_read | fs::perms::owner_exec);
    auto error = items().registerItem();
    fs::permissions(config, fs::perms::owner_all);
    EXPECT_FALSE(error.empty());
}

TEST_F(XdgAutostartLoginItemsTest, TheFolderComesFromXdgConfigHomeThenHome) {
    const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
    const char* savedHome = std::getenv("HOME");
    // Copied because setenv may invalidate what getenv returned; afterwards the pointers only tell
    // set from unset.
    std::string keepConfig = savedConfig ? savedConfig : "", keepHome = savedHome ? savedHome : "";
    // Built before the variables change, so the path has to be worked out on each call.
    XdgAutostartLoginItems fromEnvironment(bundle);

    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    EXPECT_EQ(fromEnvironment.entryPath(), entry().string());
    ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    ::setenv("HOME", root.c_str(), 1);
    // A relative XDG_CONFIG_HOME is passed over, which leaves .config under HOME.
    EXPECT_EQ(fromEnvironment.entryPath(), (root / ".config/autostart/io.pavlune.Test.desktop").string());

    bundle->identifier = "../escape";
    // An identifier containing a path must not move the entry out of the autostart folder; the
    // file name itself is left open.
    EXPECT_EQ(fs::path(*fromEnvironment.entryPath()).parent_path(), root / ".config/autostart");

    savedConfig ? ::setenv("XDG_CONFIG_HOME", keepConfig.c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME");
    savedHome ? ::setenv("HOME", keepHome.c_str(), 1) : ::unsetenv("HOME");
}

TEST(DesktopExecQuoting, ReservedCharactersAreQuotedAndEscapedTwice) {
    struct Case {
        std::string path;
        std::string written;
    };
    // Two layers apply in turn. Quoting puts a backslash before a quote, backtick, dollar or
    // backslash, and the desktop file's string escaping then doubles each backslash: $HOME becomes
    // \$HOME, then \\$HOME. A tab needs only the second layer, and a percent sign is doubled
    // without any quotes.
    const std::vector<Case> cases = {
        {"/opt/Pavlune.app/bin/pavlune", "/opt/Pavlune.app/bin/pavlune"},
        {"/home/a b/Pavlune.app/bin/pavlune", "\"/home/a b/Pavlune.app/bin/pavlune\""},
        {"/x/a\\b", "\"/x/a\\\\\\\\b\""},  // one backslash becomes four
        {"/x/$HOME", "\"/x/\\\\$HOME\""},
        {"/x/say \"hi\"", "\"/x/say \\\\\"hi\\\\\"\""},
        {"/x/`id`", "\"/x/\\\\`id\\\\`\""},
        {"/x/100%", "/x/100%%"},
        {"/x/it's", "\"/x/it's\""},
        {"/x/a\tb", "\"/x/a\\tb\""},
        {"/x/a\nb", "\"/x/a\\nb\""},
        {"/x/日本語/pavlune", "/x/日本語/pavlune"},
        {"/x/;rm -rf ~", "\"/x/;rm -rf ~\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(XdgAutostartLoginItems::quoteExecArgument(c.path), c.written);
        // Reading back must undo both layers and yield a single argument, spaces included.
        auto parsed = XdgAutostartLoginItems::parseExec(c.written);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(*parsed, std::vector<std::string>{c.path});
    }
}

TEST(DesktopExecQuoting, ExecValuesWrittenByOthersSplitIntoArguments) {
    using Args = std::vector<std::string>;
    // The field code has no files to stand for and leaves an empty argument in its place.
    EXPECT_EQ(XdgAutostartLoginItems::parseExec("app --flag %U"), (Args{"app", "--flag", ""}));
    EXPECT_EQ(XdgAutostartLoginItems::parseExec("  /bin/app   \"two words\"  "), (Args{"/bin/app", "two words"}));
    // The escape \s is decoded to a space before the value is split, so it separates two
    // arguments.
    EXPECT_EQ(XdgAutostartLoginItems::parseExec("a\\sb"), (Args{"a", "b"}));
    // An unclosed quote is a failure, whereas the empty value below is valid and has no arguments.
    EXPECT_EQ(XdgAutostartLoginItems::parseExec("\"open"), std::nullopt);
    EXPECT_EQ(XdgAutostartLoginItems::parseExec(""), Args{});
}

// systemd's generator is a real consumer of autostart entries: it must find our executable and
// start exactly that path, and skip an entry the desktop switched off.
class AutostartGeneratorTest : public XdgAutostartLoginItemsTest {
protected:
    // The ExecStart line of the unit generated for our entry; nothing when no unit was made.
    std::optional<std::string> generatedExecStart() {
        auto out = root / "units";
        // Left empty and used as the system-wide folder, so the machine's own autostart entries
        // produce no units.
        auto dirs = root / "system-config";
        fs::create_directories(out);
        fs::create_directories(dirs);
        pid_t child = ::fork();
        // The environment is changed in the child only, so the test process keeps its own. execl
        // returns only on failure, and _exit then ends the child without running the rest of the
        // copied test program; the code 127 fails the check below.
        if (child == 0) {
            ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
            ::setenv("XDG_CONFIG_DIRS", dirs.c_str(), 1);
            ::setenv("SYSTEMD_LOG_LEVEL", "err", 1);
            ::execl(generator, generator, out.c_str(), out.c_str(), out.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        auto unit = out / "app-io.pavlune.Test@autostart.service";
        if (!fs::exists(unit)) return std::nullopt;
        std::istringstream lines(readFile(unit));
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("ExecStart=", 0) == 0) return line.substr(10);
        }
        // A unit without an ExecStart line gives an empty string, which keeps it apart from
        // nullopt for no unit at all.
        return std::string();
    }

    // Undoes systemd's quoting of one command-line word (":" prefix, C escapes, %% specifiers).
    static std::string systemdWord(std::string text) {
        // The prefix stands outside the quotes, so it must go first or the quotes would not be
        // recognised.
        if (!text.empty() && text[0] == ':') text.erase(0, 1);
        if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\\' && i + 1 < text.size()) {
                char next = text[++i];
                // Any other escaped character stands for itself, which covers quotes and the
                // backslash.
                out += next == 'n' ? '\n' : next == 't' ? '\t' : next;
            } else if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') {
                out += '%';
                ++i;
            } else {
                out += text[i];
            }
        }
        return out;
    }
};

TEST_F(AutostartGeneratorTest, SystemdStartsTheRegisteredExecutable) {
    if (::access(generator, X_OK) != 0) GTEST_SKIP() << "systemd's autostart generator is not installed";
    // Characters special to the desktop file or to systemd, which must pass through both forms of
    // quoting and come out unchanged.
    installBundle(root / "My $Apps \"x\" `it's` (1)" / "Pavlune.app");
    ASSERT_EQ(items().registerItem(), "");
    auto execStart = generatedExecStart();
    ASSERT_TRUE(execStart);
    EXPECT_EQ(systemdWord(*execStart), bundle->bundlePath + "/bin/pavlune");
}

TEST_F(AutostartGeneratorTest, SystemdSkipsAnEntrySwitchedOff) {
    if (::access(generator, X_OK) != 0) GTEST_SKIP() << "systemd's autostart generator is not installed";
    ASSERT_EQ(items().registerItem(), "");
    auto text = readFile(entry());
    // systemd reads Hidden; it leaves X-GNOME-Autostart-enabled to the GNOME session.
    writeEntry(text + "Hidden=true\n");
    // Confirms that the appended line landed in the group that counts before systemd is asked
    // about it.
    ASSERT_EQ(items().status(), LoginItemStatus::requiresApproval);
    EXPECT_EQ(generatedExecStart(), std::nullopt);
}

}  // namespace
}  // namespace pavlune::platform
