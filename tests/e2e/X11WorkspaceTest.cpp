// The X11 workspace and window service against a real Xvfb display, openbox and test clients.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "platform/freedesktop/DesktopImage.h"
#include "platform/posix/LinuxProcessTable.h"
#include "platform/x11/X11AppWindow.h"
#include "platform/x11/X11ClientScanner.h"
#include "platform/x11/X11Workspace.h"
#include "platform/x11/X11WindowService.h"
#include "support/x11/TestClient.h"
#include "support/x11/XProbe.h"
#include "support/x11/XSession.h"

namespace fs = std::filesystem;

namespace pavlune::platform::x11 {
namespace {

using test::TestClient;
using test::XSession;
using namespace std::chrono_literals;

class X11WorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(session.start(withWindowManager())) << session.error();
        events = std::make_unique<test::XProbe>(session.display());
        ASSERT_TRUE(events->isOpen());
        data = fs::temp_directory_path() / ("pavlune-ws-" + std::to_string(::getpid()));
        fs::remove_all(data);
        fs::create_directories(data / "applications");
        std::ofstream(data / "applications/pavlune-test.desktop")
            << "[Desktop Entry]\nType=Application\nName=Test App\nName[ja]=テストアプリ\n"
               "Icon=pavlune-test-icon\nStartupWMClass=PavluneTest\n";
        fs::create_directories(data / "icons/hicolor/48x48/apps");
        std::ofstream(data / "icons/hicolor/index.theme")
            << "[Icon Theme]\nDirectories=48x48/apps\n[48x48/apps]\nSize=48\n";
        std::ofstream(data / "icons/hicolor/48x48/apps/pavlune-test-icon.png") << "\x89PNG\r\n\x1a\n";
        probe = EwmhConnection::open(session.display());
        ASSERT_TRUE(probe);
    }
    void TearDown() override {
        clients.clear();
        fs::remove_all(data);
    }
    virtual bool withWindowManager() const { return true; }

    std::unique_ptr<X11Workspace> workspace(std::vector<std::string> locales = {"ja_JP.UTF-8"}) {
        X11Workspace::Options options;
        options.display = session.display();
        options.applicationDirs = {(data / "applications").string()};
        options.iconBaseDirs = {(data / "icons").string()};
        options.pixmapDirs = {};
        options.locales = std::move(locales);
        auto ws = std::make_unique<X11Workspace>(options);
        EXPECT_TRUE(ws->isConnected());
        return ws;
    }

    // Starts the test client; returns once it has mapped its windows.
    TestClient& launch(const std::vector<std::string>& args) {
        auto client = TestClient::start(session, args);
        EXPECT_TRUE(client) << "the test client did not start";
        clients.push_back(client ? std::move(*client) : TestClient{});
        // Their state changes (minimised, restored) wake the waits below.
        for (xcb_window_t window : clients.back().windows) events->watch(window);
        return clients.back();
    }

    // Runs the workspace's event handling until `done` holds; waits on its connection and the clients' windows.
    bool pump(X11Workspace& ws, const std::function<bool()>& done, std::chrono::seconds limit = 10s) {
        return events->waitUntil(
            [&] {
                ws.processPendingEvents();
                return done();
            },
            limit, {ws.fd()});
    }

    static RunningApplicationRef find(X11Workspace& ws, pid_t pid) {
        for (auto& app : ws.runningApplications()) {
            if (app->processIdentifier() == pid) return app;
        }
        return nullptr;
    }
    bool waitListed(X11Workspace& ws, pid_t pid) {
        return pump(ws, [&] { return find(ws, pid) != nullptr; });
    }
    std::optional<xcb_window_t> activeWindow() {
        return X11ClientScanner(probe).activeWindow(EwmhConnection::deadlineIn(2));
    }
    std::vector<X11WindowInfo> describe(const std::vector<xcb_window_t>& windows) {
        return X11ClientScanner(probe).describe(windows, EwmhConnection::deadlineIn(2));
    }
    std::vector<xcb_window_t> stacking() {
        return X11ClientScanner(probe).clientList(true, EwmhConnection::deadlineIn(2)).value_or(std::vector<xcb_window_t>{});
    }

    XSession session;
    std::unique_ptr<test::XProbe> events;
    fs::path data;
    std::shared_ptr<EwmhConnection> probe;
    std::deque<TestClient> clients;  // launch() hands out references: no reallocation
};

TEST_F(X11WorkspaceTest, ListsApplicationsWithIdentityPolicyAndIcon) {
    auto ws = workspace();
    auto& matched = launch({"--class", "pavlunetest,PavluneTest"});
    auto& helper = launch({"--class", "helper,Helper", "--window", "skip", "--window", "utility"});
    auto& unnamedPid = launch({"--class", "nopid,NoPid", "--no-pid", "--icon", "none"});
    ASSERT_TRUE(waitListed(*ws, matched.pid()));
    ASSERT_TRUE(waitListed(*ws, helper.pid()));
    ASSERT_TRUE(waitListed(*ws, unnamedPid.pid()));  // found through X-Resource

    auto app = find(*ws, matched.pid());
    EXPECT_EQ(app->localizedName(), "テストアプリ");
    EXPECT_EQ(app->bundleIdentifier(), "pavlune-test.desktop");
    EXPECT_EQ(app->activationPolicy(), ActivationPolicy::regular);
    EXPECT_EQ(app->launchDate(), posix::LinuxProcessTable::launchDate(matched.pid()));
    EXPECT_EQ(app->bundlePath(), fs::canonical(PAVLUNE_X11_TEST_CLIENT).string());
    auto icon = std::dynamic_pointer_cast<const freedesktop::DesktopImage>(app->icon());
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->iconName(), "pavlune-test-icon");
    EXPECT_EQ(icon->filePath(), (data / "icons/hicolor/48x48/apps/pavlune-test-icon.png").string());

    auto other = find(*ws, helper.pid());
    EXPECT_EQ(other->localizedName(), "Helper");  // WM_CLASS class without a desktop entry
    EXPECT_EQ(other->bundleIdentifier(), std::nullopt);
    EXPECT_EQ(other->activationPolicy(), ActivationPolicy::accessory);  // skip-taskbar and utility only
    auto pixels = std::dynamic_pointer_cast<const freedesktop::DesktopImage>(other->icon());
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->kind(), freedesktop::DesktopImage::Kind::pixels);
    EXPECT_EQ(pixels->size().width, 3u);  // the larger of the 2x2 and 3x3 icons
    EXPECT_EQ(pixels->argbPixels(), std::vector<std::uint32_t>(9, 0xff00ff00));

    auto noPid = find(*ws, unnamedPid.pid());
    EXPECT_EQ(noPid->activationPolicy(), ActivationPolicy::regular);

    // Without a matching locale the plain Name is used.
    EXPECT_EQ(find(*workspace({"fr_FR.UTF-8"}), matched.pid())->localizedName(), "Test App");
}

// Applications without an icon of their own all show the generic one: one image, so it is looked up and drawn
// once rather than once per application.
TEST_F(X11WorkspaceTest, ApplicationsWithoutAnIconShareTheGenericOne) {
    auto ws = workspace();
    const auto first = ws->symbolImage("app.fill", "Alpha");
    ASSERT_TRUE(first);
    EXPECT_EQ(ws->symbolImage("app.fill", "Bravo"), first);
    EXPECT_EQ(std::dynamic_pointer_cast<const freedesktop::DesktopImage>(first)->iconName(), "application-x-executable");
    EXPECT_EQ(ws->symbolImage("gearshape", "Settings"), nullptr);
}

TEST_F(X11WorkspaceTest, OwnWindowsNeverMakeThisProcessRegular) {
    auto ws = workspace();
    // A normal window of this very process, as the settings window would be.
    xcb_connection_t* c = probe->raw();
    xcb_window_t own = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, own, probe->root(), 0, 0, 50, 50, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, own, probe->ewmh()->_NET_WM_PID, XCB_ATOM_CARDINAL, 32, 1, &pid);
    std::string cls = std::string("pavlune") + '\0' + "Pavlune" + '\0';
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, own, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, cls.size(), cls.data());
    xcb_map_window(c, own);
    probe->flush();
    ASSERT_TRUE(waitListed(*ws, ::getpid()));
    EXPECT_EQ(find(*ws, ::getpid())->activationPolicy(), ActivationPolicy::accessory);
}

TEST_F(X11WorkspaceTest, LaunchActivateAndTerminateNotices) {
    auto ws = workspace();
    std::vector<std::pair<WorkspaceNotice, pid_t>> notices;
    auto record = [&](WorkspaceNotice n) {
        return ws->observe(n, [&notices, n](RunningApplicationRef app) {
            notices.emplace_back(n, app ? app->processIdentifier() : -1);
        });
    };
    auto launchSub = record(WorkspaceNotice::didLaunch);
    auto terminateSub = record(WorkspaceNotice::didTerminate);
    auto activateSub = record(WorkspaceNotice::didActivate);
    auto seen = [&](WorkspaceNotice n, pid_t pid) {
        return std::find(notices.begin(), notices.end(), std::make_pair(n, pid)) != notices.end();
    };

    auto& first = launch({"--window", "normal", "--window", "dialog"});
    ASSERT_TRUE(pump(*ws, [&] { return seen(WorkspaceNotice::didLaunch, first.pid()); }));
    auto& second = launch({"--class", "second,Second"});
    ASSERT_TRUE(pump(*ws, [&] { return seen(WorkspaceNotice::didActivate, second.pid()); }));
    // Two windows of one process are one launch.
    EXPECT_EQ(std::count(notices.begin(), notices.end(), std::make_pair(WorkspaceNotice::didLaunch, first.pid())), 1);
    // The launch comes before that application's activation.
    auto launchAt = std::find(notices.begin(), notices.end(), std::make_pair(WorkspaceNotice::didLaunch, second.pid()));
    auto activateAt = std::find(notices.begin(), notices.end(), std::make_pair(WorkspaceNotice::didActivate, second.pid()));
    EXPECT_LT(launchAt, activateAt) << ::testing::PrintToString(notices) << " second=" << second.pid();

    second.process->writeLine("quit");
    ASSERT_TRUE(pump(*ws, [&] { return seen(WorkspaceNotice::didTerminate, second.pid()); }));
    EXPECT_FALSE(seen(WorkspaceNotice::didTerminate, first.pid()));

    // A cancelled subscription hears nothing more.
    launchSub.reset();
    auto& third = launch({"--class", "third,Third"});
    ASSERT_TRUE(pump(*ws, [&] { return seen(WorkspaceNotice::didActivate, third.pid()); }))
        << ::testing::PrintToString(notices) << " third=" << third.pid() << " window " << third.windows[0]
        << ", active window " << activeWindow().value_or(0);
    EXPECT_FALSE(seen(WorkspaceNotice::didLaunch, third.pid()));
}

TEST_F(X11WorkspaceTest, ActivateChoosesTheTopmostVisibleStandardWindow) {
    auto ws = workspace();
    std::vector<pid_t> activated;
    auto sub = ws->observe(WorkspaceNotice::didActivate,
                           [&](RunningApplicationRef app) { activated.push_back(app ? app->processIdentifier() : -1); });
    // Stacked bottom to top as mapped: standard, standard, dialog, standard (minimised below).
    auto& target = launch({"--window", "normal", "--window", "normal", "--window", "dialog", "--window", "normal"});
    auto& other = launch({"--class", "other,Other"});
    ASSERT_TRUE(pump(*ws, [&] { return activeWindow() == other.windows[0]; }));

    target.process->writeLine("minimize 3");
    ASSERT_TRUE(target.process->waitForLine(test::LineMatch::startingWith("minimized")));
    ASSERT_TRUE(pump(*ws, [&] { return describe({target.windows[3]})[0].isHidden == true; }));
    activated.clear();

    auto app = find(*ws, target.pid());
    ASSERT_TRUE(app);
    EXPECT_TRUE(app->activate());
    ASSERT_TRUE(pump(*ws, [&] { return activeWindow() == target.windows[1]; }));
    ASSERT_TRUE(pump(*ws, [&] { return !activated.empty(); }));
    EXPECT_EQ(activated, std::vector<pid_t>{target.pid()});
    EXPECT_EQ(ws->frontmostApplication()->processIdentifier(), target.pid());
}

// Each window described costs an X-Resource query on the way from the key release to the activation: the
// activation looks only at the windows that can be the application's own.
TEST_F(X11WorkspaceTest, ActivationDescribesOnlyTheApplicationsOwnWindowsOnceTheyAreKnown) {
    auto& target = launch({"--window", "normal", "--window", "normal"});
    for (int i = 0; i < 6; ++i) launch({"--class", "other" + std::to_string(i) + ",Other"});
    auto ws = workspace();  // its first scan knows every window
    auto app = find(*ws, target.pid());
    ASSERT_TRUE(app);
    const auto before = ws->windowsDescribed();
    EXPECT_TRUE(app->activate());
    EXPECT_EQ(ws->windowsDescribed() - before, 2u);
    ASSERT_TRUE(pump(*ws, [&] { return activeWindow() == target.windows[1]; }));
}

// The restore check right after an activation lists the application's windows while the manager is busy with
// the same server: with the workspace's record it describes only the application's own windows, and a window
// the notices have not reported yet is still found.
TEST_F(X11WorkspaceTest, WindowServiceDescribesOnlyTheApplicationsOwnWindowsOnceTheyAreKnown) {
    auto& target = launch({"--window", "normal", "--window", "normal"});
    for (int i = 0; i < 6; ++i) launch({"--class", "other" + std::to_string(i) + ",Other"});
    auto ws = workspace();  // its first scan knows every window
    X11WindowService service(session.display(), ws->windowOwners());
    auto windows = service.windowsOf(target.pid(), 0.5);
    ASSERT_TRUE(windows);
    EXPECT_EQ(windows->size(), 2u);
    EXPECT_EQ(service.windowsDescribed(), 2u);

    auto& late = launch({"--class", "late,Late"});
    ASSERT_TRUE(events->waitUntil([&] { return activeWindow() == late.windows[0]; }, 10s));  // no notice processed
    windows = service.windowsOf(late.pid(), 0.5);
    ASSERT_TRUE(windows);
    ASSERT_EQ(windows->size(), 1u);
    EXPECT_EQ(dynamic_cast<X11AppWindow*>(windows->front().get())->window(), late.windows[0]);
}

// Windows the notices have not reported yet may be anyone's: they are described, and the right one activated.
TEST_F(X11WorkspaceTest, ActivationFindsWindowsTheNoticesHaveNotReportedYet) {
    auto ws = workspace();
    auto& target = launch({"--window", "normal", "--window", "dialog", "--window", "normal"});
    auto& other = launch({"--class", "other,Other"});
    ASSERT_TRUE(events->waitUntil([&] { return activeWindow() == other.windows[0]; }, 10s));
    auto app = find(*ws, target.pid());  // a scan, not the notices
    ASSERT_TRUE(app);
    EXPECT_TRUE(app->activate());
    ASSERT_TRUE(events->waitUntil([&] { return activeWindow() == target.windows[2]; }, 10s));
}

TEST_F(X11WorkspaceTest, ActivateDoesNothingWhenEveryStandardWindowIsMinimised) {
    auto ws = workspace();
    auto& hidden = launch({"--iconic"});
    auto& other = launch({"--class", "other,Other"});
    ASSERT_TRUE(pump(*ws, [&] { return activeWindow() == other.windows[0]; }));
    ASSERT_TRUE(pump(*ws, [&] { return describe({hidden.windows[0]})[0].isHidden == true; }));
    auto app = find(*ws, hidden.pid());
    ASSERT_TRUE(app);
    EXPECT_FALSE(app->activate());
    // A round trip through a fresh request: the active window is still the other one.
    EXPECT_EQ(activeWindow(), other.windows[0]);
}

TEST_F(X11WorkspaceTest, TerminateIsAPoliteCloseOfEveryWindow) {
    auto ws = workspace();
    auto& polite = launch({"--window", "normal", "--window", "normal"});
    auto& stubborn = launch({"--class", "stubborn,Stubborn", "--ignore-delete"});
    ASSERT_TRUE(waitListed(*ws, polite.pid()));
    ASSERT_TRUE(waitListed(*ws, stubborn.pid()));
    bool terminated = false;
    auto sub = ws->observe(WorkspaceNotice::didTerminate, [&](RunningApplicationRef app) {
        terminated = terminated || (app && app->processIdentifier() == polite.pid());
    });

    EXPECT_TRUE(find(*ws, polite.pid())->terminate());
    EXPECT_TRUE(polite.process->waitForLine("closing"));
    EXPECT_TRUE(polite.process->waitForEnd());
    EXPECT_TRUE(pump(*ws, [&] { return terminated; }));

    // The request may be refused: the application keeps running.
    EXPECT_TRUE(find(*ws, stubborn.pid())->terminate());
    EXPECT_EQ(::kill(stubborn.pid(), 0), 0);
    EXPECT_TRUE(find(*ws, stubborn.pid()));
}

TEST_F(X11WorkspaceTest, WindowServiceReportsAndRestoresMinimisedWindows) {
    auto ws = workspace();
    auto& client = launch({"--window", "normal", "--window", "dialog", "--window", "transient", "--window", "untyped"});
    auto& other = launch({"--class", "other,Other"});
    ASSERT_TRUE(pump(*ws, [&] { return activeWindow() == other.windows[0]; }));
    client.process->writeLine("minimize 0");
    ASSERT_TRUE(pump(*ws, [&] { return describe({client.windows[0]})[0].isHidden == true; }));

    X11WindowService service(session.display());
    auto windows = service.windowsOf(client.pid(), 0.5);
    ASSERT_TRUE(windows);
    ASSERT_EQ(windows->size(), 4u);
    // Front to back: the reverse of the stacking order.
    std::vector<xcb_window_t> expectedOrder;
    for (auto w : stacking()) {
        if (std::find(client.windows.begin(), client.windows.end(), w) != client.windows.end()) expectedOrder.insert(expectedOrder.begin(), w);
    }
    std::map<xcb_window_t, std::shared_ptr<AppWindow>> byId;
    for (std::size_t i = 0; i < windows->size(); ++i) {
        auto* x = dynamic_cast<X11AppWindow*>((*windows)[i].get());
        ASSERT_TRUE(x);
        EXPECT_EQ(x->window(), expectedOrder[i]);
        byId[x->window()] = (*windows)[i];
    }
    EXPECT_EQ(byId[client.windows[0]]->subrole(), "AXStandardWindow");
    EXPECT_EQ(byId[client.windows[1]]->subrole(), "AXDialog");
    EXPECT_EQ(byId[client.windows[2]]->subrole(), "AXDialog");            // untyped but transient
    EXPECT_EQ(byId[client.windows[3]]->subrole(), "AXStandardWindow");    // untyped, not transient
    EXPECT_EQ(byId[client.windows[0]]->isMinimized(), true);
    EXPECT_EQ(byId[client.windows[1]]->isMinimized(), false);

    auto& restored = byId[client.windows[0]];
    restored->setMinimized(false);
    restored->setMain(true);
    restored->raise();
    ASSERT_TRUE(pump(*ws, [&] { return activeWindow() == client.windows[0]; }));
    EXPECT_EQ(describe({client.windows[0]})[0].isHidden, false);
    auto again = service.windowsOf(client.pid(), 0.5);
    ASSERT_TRUE(again && !again->empty());
    // Now above its other top-level windows (its transient dialog rides above it).
    std::vector<xcb_window_t> order;
    for (auto& w : *again) order.push_back(dynamic_cast<X11AppWindow*>(w.get())->window());
    auto at = [&](xcb_window_t w) { return std::find(order.begin(), order.end(), w) - order.begin(); };
    EXPECT_LT(at(client.windows[0]), at(client.windows[1]));
    EXPECT_LT(at(client.windows[0]), at(client.windows[3]));

    // Minimising through the service works too.
    again->front()->setMinimized(true);
    EXPECT_TRUE(pump(*ws, [&] { return describe({client.windows[0]})[0].isHidden == true; }));

    auto none = service.windowsOf(999999, 0.5);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

// The process comes from the connection (X-Resource), not from what the client announces: sandboxed clients
// announce a pid of their own namespace (Flatpak's are often 2). A client of another machine names no local
// process at all: it is known by its own connection, and nothing local is read for it.
TEST_F(X11WorkspaceTest, IdentityComesFromTheConnectionAndAnotherMachinesClientIsItsOwn) {
    auto ws = workspace();
    auto& boxedA = launch({"--class", "boxeda,BoxedA", "--pid", "2"});
    auto& boxedB = launch({"--class", "boxedb,BoxedB", "--pid", "2"});
    auto& remote = launch({"--class", "remote,Remote", "--machine", "faraway.example.org", "--pid", "4242"});
    ASSERT_TRUE(waitListed(*ws, boxedA.pid()));
    ASSERT_TRUE(waitListed(*ws, boxedB.pid()));
    for (auto* client : {&boxedA, &boxedB}) {
        auto app = find(*ws, client->pid());
        EXPECT_TRUE(app->hasLocalProcess());
        EXPECT_EQ(app->launchDate(), posix::LinuxProcessTable::launchDate(client->pid()));
        EXPECT_EQ(app->activationPolicy(), ActivationPolicy::regular);
    }
    EXPECT_EQ(find(*ws, boxedA.pid())->localizedName(), "BoxedA");
    EXPECT_EQ(find(*ws, boxedB.pid())->localizedName(), "BoxedB");
    EXPECT_FALSE(find(*ws, 2));

    auto named = [&](const std::string& name) -> RunningApplicationRef {
        for (auto& app : ws->runningApplications())
            if (app->localizedName() == name) return app;
        return nullptr;
    };
    ASSERT_TRUE(pump(*ws, [&] { return named("Remote") != nullptr; }));
    auto far = named("Remote");
    const pid_t identity = far->processIdentifier();
    EXPECT_FALSE(far->hasLocalProcess());
    EXPECT_NE(identity, remote.pid());
    EXPECT_NE(identity, 4242);
    EXPECT_EQ(far->launchDate(), std::nullopt);
    EXPECT_EQ(far->bundlePath(), std::nullopt);
    EXPECT_EQ(far->activationPolicy(), ActivationPolicy::regular);
    // The same identity at every listing, for the window service and for activation.
    EXPECT_EQ(named("Remote")->processIdentifier(), identity);
    auto windows = X11WindowService(session.display()).windowsOf(identity, 0.5);
    ASSERT_TRUE(windows);
    ASSERT_EQ(windows->size(), 1u);
    EXPECT_EQ(dynamic_cast<X11AppWindow*>(windows->front().get())->window(), remote.windows[0]);
    ASSERT_TRUE(find(*ws, boxedA.pid())->activate());
    ASSERT_TRUE(pump(*ws, [&] { return activeWindow() == boxedA.windows[0]; }));
    EXPECT_TRUE(ws->runningApplication(identity)->activate());
    EXPECT_TRUE(pump(*ws, [&] {
        auto front = ws->frontmostApplication();
        return front && front->processIdentifier() == identity;
    }));
    EXPECT_EQ(activeWindow(), remote.windows[0]);
}

// Showing the switcher asks for the frontmost application: the notices already know it, so the answer needs no
// request, even while another client holds the server.
TEST_F(X11WorkspaceTest, FrontmostApplicationIsAnsweredFromTheNoticesWhileTheServerIsHeld) {
    auto ws = workspace();
    launch({});
    auto& second = launch({"--class", "second,Second"});
    ASSERT_TRUE(pump(*ws, [&] {
        auto front = ws->frontmostApplication();
        return activeWindow() == second.windows[0] && front && front->processIdentifier() == second.pid();
    }));
    xcb_grab_server(probe->raw());
    std::free(xcb_get_input_focus_reply(probe->raw(), xcb_get_input_focus(probe->raw()), nullptr));
    auto front = ws->frontmostApplication();
    xcb_ungrab_server(probe->raw());
    probe->flush();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->processIdentifier(), second.pid());
}

// An application whose windows went away before the workspace heard of it has nothing left to ask to quit.
TEST_F(X11WorkspaceTest, TerminateReportsNothingSentOnceTheWindowsAreGone) {
    auto ws = workspace();
    auto& client = launch({});
    ASSERT_TRUE(waitListed(*ws, client.pid()));
    auto app = ws->runningApplication(client.pid());
    ASSERT_TRUE(app);
    ASSERT_TRUE(client.process->writeLine("quit"));
    ASSERT_TRUE(client.process->waitForEnd());
    // The manager drops the window from the client list, a root property: the probe wakes on it.
    ASSERT_TRUE(events->waitUntil([&] { return !events->isManaged(client.windows[0]); }, 10s));
    EXPECT_FALSE(app->terminate());
}

// A window that takes no keyboard input (no input hint, no WM_TAKE_FOCUS) is raised by the manager but never
// becomes the active window: asking for it makes its application frontmost all the same, without moving the
// focus; asking for the application that kept the focus makes that one frontmost again.
TEST_F(X11WorkspaceTest, ActivatingAnApplicationThatTakesNoInputMakesItFrontmostWithoutTheFocus) {
    auto ws = workspace();
    std::vector<pid_t> activated;
    auto sub = ws->observe(WorkspaceNotice::didActivate,
                           [&](RunningApplicationRef app) { activated.push_back(app ? app->processIdentifier() : -1); });
    auto& alpha = launch({"--class", "alpha,Alpha"});
    ASSERT_TRUE(pump(*ws, [&] { return activeWindow() == alpha.windows[0]; }));
    auto& eyes = launch({"--class", "eyes,Eyes", "--no-input"});
    ASSERT_TRUE(waitListed(*ws, eyes.pid()));
    ASSERT_EQ(activeWindow(), alpha.windows[0]);
    auto frontmost = [&] {
        auto front = ws->frontmostApplication();
        return front ? front->processIdentifier() : -1;
    };
    auto topmost = [&] { return stacking().empty() ? XCB_NONE : stacking().back(); };
    activated.clear();

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(ws->runningApplication(eyes.pid())->activate());
        EXPECT_EQ(frontmost(), eyes.pid());
        EXPECT_EQ(activated, std::vector<pid_t>{eyes.pid()});
        EXPECT_TRUE(pump(*ws, [&] { return topmost() == eyes.windows[0]; }));
        // The manager's answer changes nothing: still frontmost, no second notice, the focus where it was.
        EXPECT_EQ(frontmost(), eyes.pid());
        EXPECT_EQ(activated, std::vector<pid_t>{eyes.pid()});
        EXPECT_EQ(activeWindow(), alpha.windows[0]);
        activated.clear();

        ASSERT_TRUE(ws->runningApplication(alpha.pid())->activate());
        EXPECT_TRUE(pump(*ws, [&] { return frontmost() == alpha.pid() && topmost() == alpha.windows[0]; }));
        EXPECT_EQ(activated, std::vector<pid_t>{alpha.pid()});
        activated.clear();
    }
}

// Without a window manager the test plays one: it publishes the client list and _NET_SUPPORTED
// itself, so the properties the workspace reads are exactly what the clients set (openbox would,
// for one, replace an unusable _NET_WM_ICON with its own default icon).
class X11WorkspaceWithoutManagerTest : public X11WorkspaceTest {
protected:
    bool withWindowManager() const override { return false; }
    void publish(std::vector<xcb_window_t> clients, std::vector<xcb_atom_t> supported) {
        auto* ewmh = probe->ewmh();
        xcb_change_property(probe->raw(), XCB_PROP_MODE_REPLACE, probe->root(), ewmh->_NET_SUPPORTED, XCB_ATOM_ATOM,
                            32, supported.size(), supported.data());
        xcb_change_property(probe->raw(), XCB_PROP_MODE_REPLACE, probe->root(), ewmh->_NET_CLIENT_LIST,
                            XCB_ATOM_WINDOW, 32, clients.size(), clients.data());
        probe->flush();
    }
};

TEST_F(X11WorkspaceWithoutManagerTest, TerminateFallsBackToWmDeleteWindow) {
    auto& client = launch({});
    publish({client.windows[0]}, {probe->ewmh()->_NET_CLIENT_LIST, probe->ewmh()->_NET_ACTIVE_WINDOW});
    auto ws = workspace();
    ASSERT_TRUE(waitListed(*ws, client.pid()));
    EXPECT_TRUE(find(*ws, client.pid())->terminate());
    EXPECT_TRUE(client.process->waitForLine("closing"));
}

// The activation request carries the time of the key event that asked for it; without one, the server's time.
TEST_F(X11WorkspaceWithoutManagerTest, ActivationIsStampedWithTheEventTime) {
    auto& client = launch({});
    auto* ewmh = probe->ewmh();
    publish({client.windows[0]}, {ewmh->_NET_CLIENT_LIST, ewmh->_NET_CLIENT_LIST_STACKING, ewmh->_NET_ACTIVE_WINDOW});
    xcb_change_property(probe->raw(), XCB_PROP_MODE_REPLACE, probe->root(), ewmh->_NET_CLIENT_LIST_STACKING,
                        XCB_ATOM_WINDOW, 32, 1, &client.windows[0]);
    probe->flush();
    auto ws = workspace();
    ASSERT_TRUE(waitListed(*ws, client.pid()));
    auto app = find(*ws, client.pid());
    ASSERT_TRUE(app);

    // Plays the window manager: activation requests are redirected to this connection.
    test::XProbe manager(session.display());
    ASSERT_TRUE(manager.isOpen());
    const std::uint32_t redirect = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY |
                                   XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
    ASSERT_EQ(xcb_request_check(manager.connection(),
                                xcb_change_window_attributes_checked(manager.connection(), manager.root(),
                                                                     XCB_CW_EVENT_MASK, &redirect)),
              nullptr);
    auto nextActivation = [&]() -> std::optional<std::pair<std::uint32_t, std::uint32_t>> {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (auto event = manager.nextEvent(deadline)) {
            if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) continue;
            const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event.get());
            if (message->type != ewmh->_NET_ACTIVE_WINDOW || message->window != client.windows[0]) continue;
            return std::make_pair(message->data.data32[0], message->data.data32[1]);
        }
        return std::nullopt;
    };

    EXPECT_TRUE(app->activate(424242u));
    EXPECT_EQ(nextActivation(), std::make_pair(2u, 424242u));
    EXPECT_TRUE(app->activate());
    auto fallback = nextActivation();
    ASSERT_TRUE(fallback);
    EXPECT_NE(fallback->second, 0u) << "a real server time, not CurrentTime";
}

// Regression: a window that left the list and came back active (or a new client's window given the freed
// identifier) was taken for the active window already known, and its activation was never reported.
TEST_F(X11WorkspaceWithoutManagerTest, AWindowActiveAgainAfterLeavingTheListIsANewActivation) {
    auto& client = launch({});
    const xcb_window_t window = client.windows[0];
    auto* ewmh = probe->ewmh();
    auto setActive = [&](xcb_window_t active) {
        xcb_change_property(probe->raw(), XCB_PROP_MODE_REPLACE, probe->root(), ewmh->_NET_ACTIVE_WINDOW,
                            XCB_ATOM_WINDOW, 32, 1, &active);
        probe->flush();
    };
    publish({window}, {ewmh->_NET_CLIENT_LIST, ewmh->_NET_ACTIVE_WINDOW});
    setActive(window);
    auto ws = workspace();
    std::vector<std::pair<WorkspaceNotice, pid_t>> notices;
    std::vector<SubscriptionRef> subscriptions;
    for (auto notice : {WorkspaceNotice::didLaunch, WorkspaceNotice::didTerminate, WorkspaceNotice::didActivate}) {
        subscriptions.push_back(ws->observe(notice, [&notices, notice](RunningApplicationRef app) {
            notices.emplace_back(notice, app ? app->processIdentifier() : -1);
        }));
    }
    const auto seenCount = [&](WorkspaceNotice notice) {
        return std::count(notices.begin(), notices.end(), std::make_pair(notice, client.pid()));
    };

    // Withdrawn: the list loses it while the active window still names it, as a manager may leave it.
    publish({}, {ewmh->_NET_CLIENT_LIST, ewmh->_NET_ACTIVE_WINDOW});
    ASSERT_TRUE(pump(*ws, [&] { return seenCount(WorkspaceNotice::didTerminate) == 1; }));
    EXPECT_EQ(ws->frontmostApplication(), nullptr);

    publish({window}, {ewmh->_NET_CLIENT_LIST, ewmh->_NET_ACTIVE_WINDOW});
    setActive(window);
    ASSERT_TRUE(pump(*ws, [&] { return seenCount(WorkspaceNotice::didActivate) == 1; }))
        << ::testing::PrintToString(notices);
    EXPECT_EQ(seenCount(WorkspaceNotice::didLaunch), 1);
    ASSERT_TRUE(ws->frontmostApplication());
    EXPECT_EQ(ws->frontmostApplication()->processIdentifier(), client.pid());
}

TEST_F(X11WorkspaceWithoutManagerTest, HostileOrMissingIconPropertyGivesNoIcon) {
    // The hostile property claims a 1000x1000 icon but carries four pixels.
    auto& hostile = launch({"--class", "hostile,Hostile", "--icon", "hostile"});
    auto& bare = launch({"--class", "bare,Bare", "--icon", "none"});
    auto& good = launch({"--class", "good,Good"});
    publish({hostile.windows[0], bare.windows[0], good.windows[0]}, {probe->ewmh()->_NET_CLIENT_LIST});
    auto ws = workspace();
    ASSERT_TRUE(waitListed(*ws, good.pid()));
    auto app = find(*ws, hostile.pid());
    ASSERT_TRUE(app);
    EXPECT_EQ(app->icon(), nullptr);
    EXPECT_EQ(app->localizedName(), "Hostile");
    EXPECT_EQ(find(*ws, bare.pid())->icon(), nullptr);
    ASSERT_TRUE(find(*ws, good.pid())->icon());
    EXPECT_EQ(find(*ws, good.pid())->icon()->description(), "pixels 3x3");
}

}  // namespace
}  // namespace pavlune::platform::x11
