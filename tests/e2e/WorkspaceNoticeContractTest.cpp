// One body for the workspace's launch, activate and terminate notices, run on the simulated workspace, on
// X11Workspace with real X clients under openbox, and on SwayWorkspace with foot and an Xwayland xterm.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/PollFdEventLoop.h"
#include "platform/wayland/SwayWorkspace.h"
#include "platform/x11/X11Workspace.h"
#include "support/SimFixture.h"
#include "support/x11/TestClient.h"
#include "support/x11/WaylandSession.h"
#include "support/x11/XSession.h"

namespace pavlune::test {
namespace {

using namespace std::chrono_literals;
using platform::RunningApplicationRef;
using platform::WorkspaceNotice;

// Scripted applications in virtual time.
class SimApps {
public:
    // The desktop is kept by reference, so it has to outlive this object.
    explicit SimApps(platform::sim::SimDesktop& desktop) : desktop_(desktop) {}
    bool ready() { return true; }
    platform::Workspace& workspace() { return *desktop_.workspace; }
    // Pids are handed out in sequence from 4100, so the first application is 4100 with the name
    // "App 4100" and the second is 4101. The optional is never empty here; it matches the backends
    // whose clients can fail to start.
    std::optional<pid_t> launch() {
        const pid_t pid = nextPid_++;
        desktop_.workspace->launch(desktop_.workspace->makeApp(pid, "App " + std::to_string(pid)));
        return pid;
    }
    // What a click on another application's window does.
    void activate(pid_t pid) { desktop_.workspace->activate(pid); }
    void quit(pid_t pid) { desktop_.workspace->quit(pid); }
    // Virtual time needs no deadline: the scheduler runs until it has nothing left to do and the
    // condition is then asked once. False therefore means that no queued work made it true.
    bool pump(const std::function<bool()>& done) {
        desktop_.scheduler->runUntilIdle();
        return done();
    }

private:
    platform::sim::SimDesktop& desktop_;
    pid_t nextPid_ = 4100;
};

// The real desktop: test clients on a private Xvfb with openbox, notices driven through the fd loop.
class X11Apps {
public:
    // The simulated desktop goes unused; the parameter lets the fixture construct each backend
    // with the same expression.
    explicit X11Apps(platform::sim::SimDesktop&) {}
    bool ready() {
        if (!session_.start()) {
            ADD_FAILURE() << session_.error();
            return false;
        }
        // The display can be read only after the session has started, so the options are filled in
        // here and not in the constructor.
        platform::x11::X11Workspace::Options options;
        options.display = session_.display();
        workspace_ = std::make_unique<platform::x11::X11Workspace>(options);
        if (!workspace_->isConnected()) return false;
        // The watch is held in a member, so it stays in place until the backend goes.
        watch_ = workspace_->watchNotices(*loop_);
        return watch_ != nullptr;
    }
    platform::Workspace& workspace() { return *workspace_; }
    std::optional<pid_t> launch() {
        // Entries are never erased from the map, so its size gives a fresh name for each client:
        // "contract0", then "contract1", even after one has quit.
        const std::string name = "contract" + std::to_string(clients_.size());
        auto client = TestClient::start(session_, {"--class", name + "," + name});
        if (!client) return std::nullopt;
        // Read before the client is moved into the map on the next line.
        const pid_t pid = client->pid();
        clients_.emplace(pid, std::move(*client));
        return pid;
    }
    // Asks for the activation the way a pager does (_NET_ACTIVE_WINDOW), through the workspace's application.
    void activate(pid_t pid) {
        // A fatal assertion leaves only this helper, not the test that called it; the test then
        // fails at its next wait at the latest.
        auto app = workspace_->runningApplication(pid);
        ASSERT_TRUE(app);
        EXPECT_TRUE(app->activate());
    }
    // Only sends the request. The caller has to pump until the terminate notice arrives, and an
    // unknown pid makes at() throw.
    void quit(pid_t pid) { clients_.at(pid).process->writeLine("quit"); }
    bool pump(const std::function<bool()>& done) { return loop_->runUntil(done, 10s); }

private:
    // Members are destroyed from the last to the first: the clients go before the watch, the watch
    // before the workspace and the loop, and the X session they all depend on goes last.
    XSession session_;
    std::shared_ptr<platform::posix::PollFdEventLoop> loop_ = std::make_shared<platform::posix::PollFdEventLoop>();
    std::unique_ptr<platform::x11::X11Workspace> workspace_;
    std::unique_ptr<platform::posix::FdEventLoop::Watch> watch_;
    std::map<pid_t, TestClient> clients_;
};

// Under sway: foot (a Wayland client) and xterm (through Xwayland) in turn, notices from sway's window events.
class SwayApps {
public:
    explicit SwayApps(platform::sim::SimDesktop&) {}
    bool ready() {
        if (!sway_.start()) {
            ADD_FAILURE() << sway_.error();
            return false;
        }
        platform::wayland::SwayWorkspace::Options options;
        // The socket is asked for only once sway has started.
        options.ipcSocket = sway_.ipcSocket();
        workspace_ = std::make_unique<platform::wayland::SwayWorkspace>(options);
        return workspace_->isConnected() && workspace_->watchNotices(*loop_);
    }
    platform::Workspace& workspace() { return *workspace_; }
    std::optional<pid_t> launch() {
        // The number of clients so far picks the kind: 0 gives foot, 1 gives xterm, 2 gives foot
        // again. The test's second application, the one it quits, is thus the Xwayland one.
        const bool wayland = clients_.size() % 2 == 0;
        auto client = wayland ? sway_.spawn({"foot", "--app-id", "contract", "sh"}, {{{"LANG", "C.UTF-8"}}})
                              : sway_.spawnAsSessionUser({"xterm", "-class", "Contract"});
        if (!client) return std::nullopt;
        const pid_t pid = client->pid();
        clients_.emplace(pid, std::move(client));
        return pid;
    }
    void activate(pid_t pid) {
        auto app = workspace_->runningApplication(pid);
        ASSERT_TRUE(app);
        EXPECT_TRUE(app->activate());
    }
    // Ends the process through its handle. The entry stays in the map, which keeps the alternation
    // in launch() going.
    void quit(pid_t pid) { clients_.at(pid)->stop(); }
    bool pump(const std::function<bool()>& done) { return loop_->runUntil(done, 10s); }

private:
    WaylandSession sway_;
    std::shared_ptr<platform::posix::PollFdEventLoop> loop_ = std::make_shared<platform::posix::PollFdEventLoop>();
    std::unique_ptr<platform::wayland::SwayWorkspace> workspace_;
    std::map<pid_t, std::unique_ptr<ChildProcess>> clients_;
};

// Runs the same test body against each backend, which must offer ready, workspace, launch,
// activate, quit and pump. Notices are appended to one list as they arrive, and the tests compare
// that list with what the workspace itself reports.
template <class Backend>
class WorkspaceNoticeContract : public SimFixture {
protected:
    // A fatal failure here keeps the test body from running on a backend that is not ready.
    void SetUp() override { ASSERT_TRUE(backend.ready()); }

    // The callback writes into this fixture, so the returned subscription must be released before
    // the fixture goes; the tests hold it in a local. A notice without an application is noted
    // with pid -1 and so counts for no launched client.
    platform::SubscriptionRef record(WorkspaceNotice notice) {
        return backend.workspace().observe(notice, [this, notice](RunningApplicationRef app) {
            notices.emplace_back(notice, app ? app->processIdentifier() : -1);
        });
    }
    std::size_t count(WorkspaceNotice notice, pid_t pid) const {
        return static_cast<std::size_t>(std::count(notices.begin(), notices.end(), std::make_pair(notice, pid)));
    }
    // Asks the workspace for its current list, independently of the recorded notices.
    bool listed(pid_t pid) {
        auto apps = backend.workspace().runningApplications();
        return std::any_of(apps.begin(), apps.end(), [&](const auto& app) { return app->processIdentifier() == pid; });
    }

    // The desktop is a member of the base class and therefore already exists when the backend is
    // built from it.
    Backend backend{desktop};
    std::vector<std::pair<WorkspaceNotice, pid_t>> notices;
};

using Backends = ::testing::Types<SimApps, X11Apps, SwayApps>;
TYPED_TEST_SUITE(WorkspaceNoticeContract, Backends);

TYPED_TEST(WorkspaceNoticeContract, LaunchActivateAndTerminateAreAnnouncedOncePerApplication) {
    // All three subscriptions are made before the first launch; a later one could miss that
    // application's notices. The explicit this-> is needed because the fixture is a base class
    // that depends on the type parameter.
    auto launchSub = this->record(WorkspaceNotice::didLaunch);
    auto activateSub = this->record(WorkspaceNotice::didActivate);
    auto terminateSub = this->record(WorkspaceNotice::didTerminate);
    auto& backend = this->backend;

    auto first = backend.launch();
    ASSERT_TRUE(first);
    ASSERT_TRUE(backend.pump([&] { return this->count(WorkspaceNotice::didLaunch, *first) > 0; }));
    auto second = backend.launch();
    ASSERT_TRUE(second);
    ASSERT_TRUE(backend.pump([&] { return this->count(WorkspaceNotice::didLaunch, *second) > 0; }));

    backend.activate(*first);
    // The frontmost application can be null while focus moves, so it is checked before its pid is
    // read.
    ASSERT_TRUE(backend.pump([&] { return backend.workspace().frontmostApplication() &&
                                          backend.workspace().frontmostApplication()->processIdentifier() == *first; }));
    // Only a lower bound, since a new window may already have been given focus when it was
    // launched, which adds a notice.
    EXPECT_GE(this->count(WorkspaceNotice::didActivate, *first), 1u);

    backend.quit(*second);
    // Waits for the first terminate notice only; the exact counts below then catch a second one
    // recorded by that time.
    ASSERT_TRUE(backend.pump([&] { return this->count(WorkspaceNotice::didTerminate, *second) > 0; }));
    EXPECT_FALSE(this->listed(*second));
    EXPECT_TRUE(this->listed(*first));
    EXPECT_EQ(this->count(WorkspaceNotice::didTerminate, *first), 0u);
    for (pid_t pid : {*first, *second}) {
        EXPECT_EQ(this->count(WorkspaceNotice::didLaunch, pid), 1u) << pid;
    }
    EXPECT_EQ(this->count(WorkspaceNotice::didTerminate, *second), 1u);

    // A cancelled subscription hears nothing more; the others still do.
    launchSub.reset();
    auto third = backend.launch();
    ASSERT_TRUE(third);
    // Nobody records launch notices any more, so the wait goes by the workspace's list.
    ASSERT_TRUE(backend.pump([&] { return this->listed(*third); }));
    backend.activate(*third);
    // The activation notice shows that notices still flow after the third launch, so the zero
    // launch count below comes from the cancelled subscription and not from silence.
    ASSERT_TRUE(backend.pump([&] { return this->count(WorkspaceNotice::didActivate, *third) > 0; }));
    EXPECT_EQ(this->count(WorkspaceNotice::didLaunch, *third), 0u);
}

}  // namespace
}  // namespace pavlune::test
