// The self-update end to end: an installed 1.0 bundle under Xvfb, releases made by scripts/release.sh with a key
// made here by minisign, served from 127.0.0.1, chosen from the tray menu and confirmed through XTEST.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/selfupdate/helper/BundleManifest.h"
#include "support/x11/ChildProcess.h"
#include "support/x11/PavluneApp.h"
#include "support/x11/XProbe.h"
#include "support/x11/XSession.h"
#include "support/x11/XTestKeyboard.h"
#include "updatelinux/UpdateFilesFixture.h"

namespace pavlune::test {
namespace {

using namespace std::chrono_literals;

// Two budgets: a launch gets a minute, both for the first instance and for the one an update
// starts, while a single step on screen or on the server gets half of that.
constexpr auto startupTimeout = 60s;
constexpr auto stepTimeout = 30s;
constexpr const char* startedLine = "[Pavlune] 起動完了";
// Matched as a fragment, so whatever reason follows the colon counts as well. The success test
// demands none of these lines, and the failure tests wait for one more of them.
constexpr const char* notInstalledLine = "[Pavlune] update not installed: ";

// Runs a short command on the session to its end; true when it exits 0.
bool run(const XSession& session, const std::vector<std::string>& argv) {
    // A process that could not be spawned gives false through the short circuit. One still running
    // after 20 s gives an empty optional, which does not equal 0, so a hang also counts as
    // failure.
    auto process = session.spawn(argv);
    return process && process->waitForExit(20s) == 0;
}

// The state letter stands two characters after the parenthesis that closes the program name. The
// name may itself hold parentheses, so the last one is searched for: in "812 (a) b) S 1" it is the
// one before S. A zombie (Z) still has its /proc entry but counts as ended.
bool processAlive(pid_t pid) {
    const std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return !stat.empty() && close != std::string::npos && stat.size() > close + 2 && stat[close + 2] != 'Z';
}

// Ends a process that is not our child (the instance an update started): SIGTERM, SIGKILL after `grace`,
// each followed by a wait on its pidfd.
void endProcess(pid_t pid, std::chrono::milliseconds grace) {
    // waitpid works only for children, so a pidfd stands in for it: it becomes readable when the
    // process ends. It also stays tied to this one process, so a reused pid cannot draw the
    // signals onto another.
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return;
    pollfd ended{fd, POLLIN, 0};
    for (int signalNumber : {SIGTERM, SIGKILL}) {
        // A signal that cannot be delivered ends the loop, as there is nothing left to wait for. A
        // poll that runs out returns 0, and the loop goes on from SIGTERM to SIGKILL.
        if (::syscall(SYS_pidfd_send_signal, fd, signalNumber, nullptr, 0) != 0) break;
        if (::poll(&ended, 1, static_cast<int>(grace.count())) > 0) break;
    }
    ::close(fd);
}

// Every entry of a folder with its mode and, for files, its SHA-256: equal snapshots mean byte-identical trees.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // Taken without following links, so a symlink is recorded as a symlink and never hashed
        // through to its target.
        const auto status = entry.symlink_status();
        // The mode is written in decimal: a regular file of mode 0755 is recorded as "493"
        // followed by its hash, a folder of that mode as "493" alone.
        std::string value = std::to_string(static_cast<unsigned>(status.permissions()));
        if (status.type() == fs::file_type::regular) {
            value += " " + platform::selfupdate::helper::BundleManifest::sha256(entry.path()).value.value_or("?");
        }
        entries[fs::relative(entry.path(), folder).string()] = value;
    }
    return entries;
}

// Sorted because directory iteration has no fixed order. Entries starting with a dot are included,
// so a hidden working folder beside the bundle would show too.
std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Sets up everything an update touches: the installed 1.0 bundle in apps, the signed 1.1 package
// in serve, the local server and an X session with a tray. A test then calls startPavlune,
// publishes a release, opens the check from the tray menu and answers the alerts. Publishing comes
// after startPavlune, because the silent check at launch reads the same release document. Windows
// are looked up by firstPid, so the helpers speak to the first instance even after an update has
// started another.
class SelfUpdateTest : public ::testing::Test {
public:
    // The order matters: the release needs the key and the server's port, and the tray needs the X
    // session. A failed assertion here skips the test body, but TearDown still runs, so it has to
    // cope with members that were never set.
    void SetUp() override {
        ASSERT_TRUE(app.isReady());
        for (const char* name : {"apps", "serve"}) fs::create_directories(folder.path / name);
        key = MinisignKey::generate(folder.path, "release");
        ASSERT_TRUE(key.ok) << "minisign -G -W failed";

        server = ChildProcess::spawn({"python3", PAVLUNE_RELEASE_TOOLS "/release_server.py", (folder.path / "serve").string()});
        ASSERT_TRUE(server);
        auto port = server->readLine(10s);
        ASSERT_TRUE(port && port->rfind("port ", 0) == 0);
        base = "http://127.0.0.1:" + port->substr(5);

        ASSERT_TRUE(configure("1.0"));
        ASSERT_EQ(shell("cmake --install build-1.0 --prefix apps >/dev/null", folder.path), 0);
        // The package is ready from the start, but Pavlune learns of it only once a test calls
        // publish.
        ASSERT_TRUE(release("1.1", key, "serve", base));

        ASSERT_TRUE(session.start()) << session.error();
        keyboard = std::make_unique<XTestKeyboard>(session.display());
        ASSERT_TRUE(keyboard->isOpen());
        probe = std::make_unique<XProbe>(session.display());
        ASSERT_TRUE(probe->isOpen());
        // Watched before trayer starts, so that its taking of the tray selection falls within the
        // watch; startPavlune waits for that owner.
        probe->watchSelection("_NET_SYSTEM_TRAY_S0");
        trayer = session.spawn({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                                "--height", "24"});
        ASSERT_TRUE(trayer);
    }

    void TearDown() override {
        if (HasFailure()) std::fprintf(stderr, "pavlune's output:\n%s\n", transcript().c_str());
        // Kept for reading after the run: out/update/<test>.log.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // A parameterised test's name has a slash, as in
        // "LeavesTheInstalledBundleAndShowsTheFailureAlert/Transport", which would otherwise name
        // a subfolder.
        std::replace(name.begin(), name.end(), '/', '-');
        writeText(PAVLUNE_SOURCE_DIR "/out/update/" + name + ".log", transcript());
        // Instances started by an update are not held by the pavlune handle, so they are ended by
        // pid, while the X session they draw on is still up.
        for (pid_t pid : extraInstances) endProcess(pid, 10s);
        pavlune.reset();
        trayer.reset();
        probe.reset();
        session.stop();
        server.reset();
        // Undoes the read-only case whatever state the test stopped in, since entries of a locked
        // apps folder could not be deleted. The semicolon lets chmod run even where chattr fails.
        shell("chattr -i apps 2>/dev/null; chmod 755 apps", folder.path);
    }

    // Each version gets its own build folder but the same prebuilt program, so the configurations
    // differ only in the version number.
    bool configure(const std::string& version) {
        return shell("cmake -S '" PAVLUNE_SOURCE_DIR "' -B build-" + version + " -G Ninja -DPAVLUNE_VERSION=" +
                         version + " -DPAVLUNE_PREBUILT_PROGRAM=" PAVLUNE_LOOPBACK_BINARY " >/dev/null",
                     folder.path) == 0;
    }
    // scripts/release.sh for `version` into `out` (under the served folder), signed with `with`.
    bool release(const std::string& version, const MinisignKey& with, const std::string& out, const std::string& baseUrl) {
        // A build folder that exists is used again, so signing 1.1 with a second key needs no new
        // configuration; 0.9 is configured when first asked for.
        if (!fs::exists(folder.path / ("build-" + version)) && !configure(version)) return false;
        return shell("RELEASE_BASE_URL='" + baseUrl + "' '" PAVLUNE_SOURCE_DIR "/scripts/release.sh' build-" + version +
                         " '" + with.secretKey.string() + "' " + out + " >/dev/null",
                     folder.path) == 0;
    }
    // The release document the application finds, offering `tag` at `url`.
    void publish(const std::string& tag, const std::string& url) {
        // The path has to agree with the API address and the owner "tester" that startPavlune
        // passes in the environment. The tag and the address go into the JSON unescaped, so
        // neither may hold a quote or a backslash. The tag need not match the package: the
        // downgrade case offers a 0.9 package as v1.1.
        writeText(folder.path / "serve/api/repos/tester/Pavlune/releases/latest",
                  R"({"tag_name": ")" + tag + R"(", "assets": [{"name": "Pavlune.zip", "browser_download_url": ")" +
                      url + R"("}]})");
    }
    // Replaces the release document with arbitrary text; the tests use an empty one for "no
    // release yet" and an HTML page for a broken answer.
    void publishText(const std::string& text) { writeText(folder.path / "serve/api/repos/tester/Pavlune/releases/latest", text); }

    fs::path installed() const { return folder.path / "apps/Pavlune.app"; }
    fs::path lockFile() const { return app.folder() / "run/pavlune.lock"; }

    // The timeout is text because it travels in an environment variable. The failure tests pass
    // "3", so a stalled download gives up well before the test's own wait does.
    void startPavlune(const std::string& timeout = "60") {
        ASSERT_TRUE(probe->waitUntil([&] { return probe->selectionOwner("_NET_SYSTEM_TRAY_S0").has_value(); },
                                     stepTimeout))
            << "trayer took no tray";
        pavlune = app.start(session.display(), {(installed() / "bin/pavlune").string()},
                            {{"PAVLUNE_TEST_UPDATE_API_URL", base + "/api"},
                             {"PAVLUNE_TEST_UPDATE_OWNER", "tester"},
                             {"PAVLUNE_TEST_UPDATE_PUBLIC_KEY", key.publicKey},
                             {"PAVLUNE_TEST_UPDATE_TIMEOUT", timeout}});
        ASSERT_TRUE(pavlune);
        firstPid = pavlune->pid();
        ASSERT_TRUE(pavlune->waitUntilLine(LineMatch::containing(startedLine), startupTimeout)) << transcript();
        // The silent check three seconds after launch finds no release yet; the menu check comes after it.
        ASSERT_TRUE(server->waitForLine(LineMatch::containing(" /api/repos/tester/Pavlune/releases/latest "),
                                        stepTimeout));
    }

    // Counts over the whole output so far, which both instances share after an update; 0 before
    // Pavlune is started.
    int occurrences(const std::string& fragment) const {
        return pavlune ? static_cast<int>(pavlune->countLines(LineMatch::containing(fragment))) : 0;
    }
    std::string transcript() const { return pavlune ? pavlune->transcript() : std::string(); }

    // The managed windows of process `pid`: its alerts and dialogs (the switcher panel is not managed).
    std::vector<xcb_window_t> windowsOf(pid_t pid) { return probe->clientsOf(pid); }
    // Its modal windows, the alerts: a progress sheet is not modal, and may still be listed a moment after it closed.
    std::vector<xcb_window_t> alertsOf(pid_t pid) {
        const xcb_atom_t modal = probe->atom("_NET_WM_STATE_MODAL");
        std::vector<xcb_window_t> found;
        for (xcb_window_t window : windowsOf(pid)) {
            // This runs again and again inside waitUntil; insert reports true only for a window
            // not met before, so each is watched once.
            if (watched.insert(window).second) probe->watch(window);
            // The state property is a list of atoms, and modal may stand anywhere among them.
            auto states = probe->cardinals(window, "_NET_WM_STATE", XCB_ATOM_ATOM);
            if (std::find(states.begin(), states.end(), modal) != states.end()) found.push_back(window);
        }
        return found;
    }

    // "Check for Updates..." from the tray menu: open it on the icon, go up past Quit and the separator, Return.
    void checkFromTrayMenu() {
        std::optional<xcb_window_t> icon;
        // The condition also stores the window it finds, so icon holds a value once the wait has
        // succeeded.
        ASSERT_TRUE(probe->waitUntil([&] { return (icon = probe->embeddedWindow("pavlune", "trayer")).has_value(); },
                                     stepTimeout))
            << "no tray icon";
        auto rect = probe->rootGeometry(*icon);
        ASSERT_TRUE(rect);
        // Button 3 is the right button, pressed at the icon's centre in root coordinates: an icon
        // 24 wide at x 1000 is clicked at 1012.
        ASSERT_TRUE(run(session, {"xdotool", "mousemove", std::to_string(rect->x + rect->width / 2),
                                  std::to_string(rect->y + rect->height / 2), "click", "3"}));
        ASSERT_TRUE(probe->waitUntil([&] { return !probe->popups("pavlune").empty(); }, stepTimeout))
            << "the menu did not open";
        // Keys apart as a person types them: pressed back to back, a second Up is lost to the menu.
        ASSERT_TRUE(run(session, {"xdotool", "key", "--delay", "150", "Up", "Up", "Return"}));
        // Waits until the menu is gone, so that the next Return goes to the alert and not to the
        // menu.
        ASSERT_TRUE(probe->waitUntil([&] { return probe->popups("pavlune").empty(); }, stepTimeout));
    }

    // Waits for the newest alert of the first instance, focuses it and presses Return (its default button).
    void answerDialogWithReturn(const std::string& what) {
        xcb_window_t dialog = XCB_NONE;
        ASSERT_TRUE(probe->waitUntil(
            [&] {
                // Only modal windows are taken, so a progress sheet that is still listed is not
                // mistaken for the failure alert.
                auto alerts = alertsOf(firstPid);
                if (alerts.empty()) return false;
                dialog = alerts.back();
                return true;
            },
            stepTimeout))
            << "no " << what << "\n" << transcript();
        // With --sync the command returns once the window is active; a Return sent earlier could
        // reach another window.
        ASSERT_TRUE(run(session, {"xdotool", "windowactivate", "--sync", std::to_string(dialog)}));
        keyboard->tap("RTRN");
        // Looks through all managed windows rather than the alerts, so the dialog has to be gone
        // and not merely no longer modal. The next call then cannot pick the same one again.
        ASSERT_TRUE(probe->waitUntil([&] {
            auto now = windowsOf(firstPid);
            return std::find(now.begin(), now.end(), dialog) == now.end();
        }, stepTimeout)) << what << " did not close";
    }

    void screenshot(const std::string& name) {
        fs::create_directories(PAVLUNE_SOURCE_DIR "/out/update");
        // The result is ignored: a picture that cannot be taken does not fail the test.
        run(session, {"import", "-window", "root", PAVLUNE_SOURCE_DIR "/out/update/" + name + ".png"});
    }

    // Declared first and so destroyed last, after the members below whose processes use files in
    // it.
    TempFolder folder;
    PavluneApp app;
    MinisignKey key;
    std::unique_ptr<ChildProcess> server;
    std::string base;
    XSession session;
    std::unique_ptr<XTestKeyboard> keyboard;
    std::unique_ptr<XProbe> probe;
    std::set<xcb_window_t> watched;
    std::unique_ptr<ChildProcess> trayer;
    std::unique_ptr<ChildProcess> pavlune;
    pid_t firstPid = -1;
    // Pids taken from the lock file after an update, for TearDown to end.
    std::vector<pid_t> extraInstances;
};

TEST_F(SelfUpdateTest, UpdateFromTheTrayMenuInstallsTheNewBundleAndTheNewInstanceTakesTheLock) {
    // Served slowly, so the progress sheet is up long enough to be seen.
    publishText("");
    startPavlune();
    publish("v1.1", base + "/slow/Pavlune-1.1.zip");
    checkFromTrayMenu();
    screenshot("offer");
    answerDialogWithReturn("update offer");
    std::vector<xcb_window_t> progress;
    // The offer has already closed, so any managed window of the old instance now is the progress
    // sheet. It is not modal, hence windowsOf and not alertsOf.
    EXPECT_TRUE(probe->waitUntil([&] { return !(progress = windowsOf(firstPid)).empty(); }, stepTimeout))
        << "no progress sheet";
    screenshot("progress");

    EXPECT_EQ(pavlune->waitForExit(stepTimeout), 0) << "the old instance did not end by itself";
    // The new instance writes to the same output; it starts once the old one has let go of the lock.
    ASSERT_TRUE(pavlune->waitUntilLines(LineMatch::containing(startedLine), 2, startupTimeout)) << transcript();
    // The holder writes its pid into the lock file. Text that is no number gives 0, and the check
    // below stops the test before such a pid could be signalled.
    const std::string holder = readText(lockFile());
    const pid_t next = static_cast<pid_t>(std::atoi(holder.c_str()));
    ASSERT_GT(next, 0);
    // Noted before the further checks, so TearDown ends the new instance even when one of them
    // fails.
    extraInstances.push_back(next);
    EXPECT_NE(next, firstPid);
    EXPECT_TRUE(processAlive(next));
    // The link names the file the process runs from, and Linux adds " (deleted)" to it once that
    // file is removed. Equality therefore shows the instance running the program now in the
    // installed bundle.
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(next) + "/exe"), installed() / "bin/pavlune");
    // A separate open of the file, because flock locks belong to the open file: this attempt
    // conflicts with the holder's lock, and LOCK_NB makes it fail at once instead of waiting.
    const int lockProbe = ::open(lockFile().c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_NE(::flock(lockProbe, LOCK_EX | LOCK_NB), 0) << "nobody holds the lock";
    ::close(lockProbe);

    EXPECT_NE(readText(installed() / "Info.json").find("\"CFBundleShortVersionString\": \"1.1\""), std::string::npos);
    EXPECT_TRUE(fs::exists(installed() / "Signature/manifest.minisig"));
    EXPECT_EQ(listing(folder.path / "apps"), std::vector<std::string>{"Pavlune.app"}) << "working folder or backup left";
    EXPECT_EQ(occurrences(notInstalledLine), 0);
}

// Each way an update can go wrong: the installed bundle byte-identical, no working folder left, Pavlune running,
// and the failure alert shown (then dismissed with Return).
struct FailureCase {
    const char* name;
    // Makes the package and publishes the release; may change the world (and undo it in `restore`).
    std::function<void(SelfUpdateTest&)> prepare;
    // When false, no offer is answered and no "not installed" line is awaited; the failure alert
    // is the first dialog to come.
    bool offered = true;  // false: the release document itself is refused
    // Runs once the alert is dismissed and before the bundle is compared, and may be left empty.
    std::function<void(SelfUpdateTest&)> restore = nullptr;
};

// The cases of a group run in order against one Pavlune and one set of served files, which saves a
// full set-up for each. The name becomes the end of the test's name, so it has to be unique and
// made of letters, digits or underscores.
struct FailureGroup {
    const char* name;
    std::vector<FailureCase> cases;
};

// Found by GoogleTest through the argument's namespace; without it the parameter would be printed
// as raw bytes.
void PrintTo(const FailureGroup& group, std::ostream* out) { *out << group.name; }

class SelfUpdateFailureTest : public SelfUpdateTest, public ::testing::WithParamInterface<FailureGroup> {};

TEST_P(SelfUpdateFailureTest, LeavesTheInstalledBundleAndShowsTheFailureAlert) {
    publishText("");
    startPavlune("3");
    // One snapshot serves the whole group, so a change left by any case shows in the comparison
    // that follows it.
    const auto before = snapshot(installed());
    for (const auto& c : GetParam().cases) {
        SCOPED_TRACE(c.name);
        c.prepare(*this);
        // Counted before the menu is opened, so lines of earlier cases do not satisfy the wait:
        // with two already written, it waits for the third.
        const int failuresBefore = occurrences(notInstalledLine);
        checkFromTrayMenu();
        if (c.offered) {
            answerDialogWithReturn("update offer");
            EXPECT_TRUE(pavlune->waitUntilLines(LineMatch::containing(notInstalledLine), failuresBefore + 1,
                                                stepTimeout))
                << transcript();
        }
        answerDialogWithReturn("failure alert");
        if (c.restore) c.restore(*this);
        EXPECT_EQ(snapshot(installed()), before);
        EXPECT_EQ(listing(folder.path / "apps"), std::vector<std::string>{"Pavlune.app"});
        // These two places lie outside the installed bundle; a file there would mean that a
        // package entry was written past the folder it was unpacked into.
        EXPECT_FALSE(fs::exists("/tmp/pavlune-e2e-evil"));
        EXPECT_FALSE(fs::exists(folder.path / "pavlune-e2e-evil"));
        EXPECT_TRUE(pavlune->running());
        // A failed case may leave a dialog open or a folder locked, which would make the following
        // cases fail for the wrong reason.
        if (HasFailure()) break;
    }
    // Only the launch by startPavlune may have written this line, since a failed update must not
    // start Pavlune again.
    EXPECT_EQ(occurrences(startedLine), 1) << "a second instance started";
}

// A package of 1.1 altered by tamper_package.py.
std::function<void(SelfUpdateTest&)> tampered(const std::string& action) {
    // The action is captured by value, since the function runs long after tampered has returned.
    // It names both the alteration and the result: "dotdot" makes serve/dotdot.zip, apart from the
    // signed package. A failed assertion leaves only this function, and the test's HasFailure
    // check then ends the group.
    return [action](SelfUpdateTest& self) {
        ASSERT_EQ(shell("python3 '" PAVLUNE_RELEASE_TOOLS "/tamper_package.py' serve/Pavlune-1.1.zip serve/" + action +
                            ".zip " + action,
                        self.folder.path),
                  0);
        self.publish("v1.1", self.base + "/" + action + ".zip");
    };
}
// Makes no file: the first part of the path tells the server how to answer, as in "/truncated/" or
// "/stall/".
std::function<void(SelfUpdateTest&)> servedAs(const std::string& path) {
    return [path](SelfUpdateTest& self) {
        self.publish("v1.1", self.base + path);
    };
}

// Each group becomes one test with a fresh set-up, named after the group, so a failing group can
// be run alone.
INSTANTIATE_TEST_SUITE_P(
    Groups, SelfUpdateFailureTest,
    ::testing::Values(
        FailureGroup{"PackageContents",
                     {{"unsigned", tampered("unsigned")},
                      {"changedAfterSigning", tampered("change-file")},
                      {"extraFile", tampered("extra-file")},
                      {"symlinkOutside", tampered("symlink-outside")},
                      {"dotDotEntry", tampered("dotdot")},
                      {"absoluteEntry", tampered("absolute")}}},
        FailureGroup{"Signatures",
                     {{"signedWithAnotherKey",
                       [](SelfUpdateTest& self) {
                                              // Pavlune was started with the public half of the
                                              // first key, so a package signed with this pair is
                                              // validly signed but not by the key it expects.
                                              auto other = MinisignKey::generate(self.folder.path, "other");
                           ASSERT_TRUE(other.ok);
                           // Goes to its own folder, so the properly signed 1.1 package in serve
                           // is not overwritten.
                           ASSERT_TRUE(self.release("1.1", other, "serve/other", self.base));
                           self.publish("v1.1", self.base + "/other/Pavlune-1.1.zip");
                       }},
                      {"signedDowngrade",
                       [](SelfUpdateTest& self) {
                                              // Signed with the expected key and offered as v1.1,
                                              // so neither the signature nor the tag gives it
                                              // away; only the version inside the package does.
                                              ASSERT_TRUE(self.release("0.9", self.key, "serve/old", self.base));
                           self.publish("v1.1", self.base + "/old/Pavlune-0.9.zip");
                       }}}},
        FailureGroup{"Transport",
                     {{"truncatedDownload", servedAs("/truncated/Pavlune-1.1.zip")},
                      {"notFound", servedAs("/missing/Pavlune-1.1.zip")},
                      {"serverError", servedAs("/status/500/Pavlune-1.1.zip")},
                      {"htmlInsteadOfAPackage",
                       [](SelfUpdateTest& self) {
                                              // The download itself succeeds here; what arrives
                                              // under the .zip name is simply no archive.
                                              writeText(self.folder.path / "serve/page.zip", "<html><body>Sign in</body></html>\n");
                           self.publish("v1.1", self.base + "/page.zip");
                       }},
                      {"htmlInsteadOfTheReleaseDocument",
                       [](SelfUpdateTest& self) {
                           self.publishText("<html><body>Rate limited</body></html>");
                       },
                       false},
                      {"redirectToPlainHttp", servedAs("/redirect-http/Pavlune-1.1.zip")},
                      {"stallsPastTheTimeout", servedAs("/stall/Pavlune-1.1.zip")}}},
        FailureGroup{"Limits",
                     {{"overTheCapAnnounced",
                       [](SelfUpdateTest& self) {
                                              // The next case serves this same file through
                                              // "/unsized/", so the two have to stay in this
                                              // order.
                                              ASSERT_EQ(shell("truncate -s 300M serve/big.zip", self.folder.path), 0);  // sparse
                           self.publish("v1.1", self.base + "/big.zip");
                       }},
                      {"overTheCapUnannounced", servedAs("/unsized/big.zip")},
                      {"bundleFolderNotWritable",
                       [](SelfUpdateTest& self) {
                                              // Root ignores modes; the immutable flag stops it too.
                           const std::string lock = ::geteuid() == 0 ? "chattr +i apps" : "chmod 555 apps";
                           ASSERT_EQ(shell(lock, self.folder.path), 0);
                           self.publish("v1.1", self.base + "/Pavlune-1.1.zip");
                       },
                       true,
                       [](SelfUpdateTest& self) {
                           // Both commands run whichever lock was used: chattr lifts the flag set
                           // as root, and its error is hidden where there was none to lift.
                           shell("chattr -i apps 2>/dev/null; chmod 755 apps",
                                 self.folder.path);
                       }}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pavlune::test
