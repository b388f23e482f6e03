// The provider's cache on the simulated desktop: first scan, notices, coalesced rescans, liveness.
#include "model/RunningAppProvider.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "BuildConfig.h"
#include "model/MruOrder.h"
#include "platform/sim/SimImage.h"
#include "settings/Settings.h"
#include "support/SimFixture.h"

namespace pavlune {
namespace {

using platform::ActivationPolicy;
using platform::WorkspaceNotice;

// Drives a RunningAppProvider against the simulated workspace, scheduler and process table. Tests
// fill the workspace, then create the provider, whose first scan is readable at once; later
// launches, quits and notices lead to rescans that run when settle() drains the scheduler. Two
// counters show what happened: workspace.listReads grows with reads of the application list, and
// changes with calls to onAppsChanged. Several tests also register their own workspace observer
// after the provider's, to see the list between a notice and its rescan.
class RunningAppProviderTest : public test::SimFixture {
protected:
    // Puts the application in place with add() and not launch(), so call it before makeProvider()
    // for the first scan to find it. The bundle identifier is built from the pid: pid 3 gives
    // "org.example.app3", the form the MRU test spells out.
    platform::sim::SimApplicationRef running(pid_t pid, std::optional<std::string> name,
                                              ActivationPolicy policy = ActivationPolicy::regular) {
        auto app = workspace.makeApp(pid, std::move(name), "org.example.app" + std::to_string(pid));
        app->policy = policy;
        workspace.add(app);
        return app;
    }
    static std::vector<std::string> names(const std::vector<AppInfo>& apps) {
        std::vector<std::string> out;
        for (const auto& app : apps) out.push_back(app.name);
        return out;
    }
    // The callback is attached after create() returns, so the first scan is not counted in
    // changes. It captures the fixture, which outlives the provider held by the test body.
    std::shared_ptr<RunningAppProvider> makeProvider() {
        auto provider = RunningAppProvider::create();
        provider->onAppsChanged = [this] { ++changes; };
        return provider;
    }
    // Runs queued work until none is left, including follow-up rescans queued while it runs.
    void settle() { desktop.scheduler->runUntilIdle(); }

    // Bound once, after the base class has built the desktop. Replacing desktop.workspace in a
    // test would leave this reference on the old object.
    platform::sim::SimWorkspace& workspace = *desktop.workspace;
    int changes = 0;
};

TEST_F(RunningAppProviderTest, FirstScanListsRegularNamedAppsSortedCaseInsensitively) {
    running(1, "gamma");
    running(2, "Beta");
    running(3, "alpha");
    running(4, "agent", ActivationPolicy::accessory);
    running(5, "daemon", ActivationPolicy::prohibited);
    running(6, std::nullopt);
    auto provider = makeProvider();
    // A plain byte comparison would put "Beta" first, because 'B' (0x42) is below 'a' (0x61).
    EXPECT_EQ(names(provider->apps()), (std::vector<std::string>{"alpha", "Beta", "gamma"}));
    // Every process has an entry, background ones and the nameless one without a record.
    EXPECT_EQ(provider->entries().size(), 6u);
    // Pid 4 has no record because of its accessory policy; pid 6 is regular and lacks one only
    // because it has no name.
    EXPECT_FALSE(provider->entries().at(4).info);
    EXPECT_FALSE(provider->entries().at(6).info);
    EXPECT_EQ(desktop.scheduler->serialQueues().at(std::string(build::bundleIdentifier) + ".app-list"),
              platform::Qos::utility);
}

TEST_F(RunningAppProviderTest, FoldsCaseBeyondAscii) {
    running(1, "Ölfass");
    running(2, "öde");
    auto provider = makeProvider();
    // Folded, "öde" sorts before "ölfass"; an unfolded compare would put "Ölfass" (U+00D6) first.
    EXPECT_EQ(names(provider->apps()), (std::vector<std::string>{"öde", "Ölfass"}));
}

TEST_F(RunningAppProviderTest, TenLaunchesDuringARescanCauseExactlyOneMore) {
    running(1, "first");
    auto provider = makeProvider();
    // The baseline is taken after create(), so the first scan's read stays out of the differences
    // below.
    const auto readsAfterCreate = workspace.listReads;
    provider->revalidateInBackground();  // in flight until the queues run
    // All ten notices arrive while the rescan above is still queued. They share one follow-up,
    // giving 2 reads in total where one rescan per notice would give 11.
    for (pid_t pid = 100; pid < 110; ++pid) workspace.launch(workspace.makeApp(pid, "app" + std::to_string(pid)));
    settle();
    EXPECT_EQ(workspace.listReads - readsAfterCreate, 2u);
    EXPECT_EQ(provider->apps().size(), 11u);
    EXPECT_EQ(changes, 1);  // the first rescan adds ten, the follow-up changes nothing

    // Idle again: a new notice starts a new rescan.
    workspace.notify(WorkspaceNotice::didActivate, nullptr);
    settle();
    // The third read shows that the coalescing state was reset once the follow-up finished;
    // otherwise this notice would be swallowed.
    EXPECT_EQ(workspace.listReads - readsAfterCreate, 3u);
}

// A switch right after an application appears must list it: the launch notice's application is listed before any
// rescan runs, and the rescan that follows announces the change once.
TEST_F(RunningAppProviderTest, ALaunchedApplicationIsListedBeforeAnyRescan) {
    running(1, "first");
    auto provider = makeProvider();
    const auto reads = workspace.listReads;
    std::vector<std::string> seenByLaterObserver;
    std::size_t readsSeenByLaterObserver = 0;
    // Registered after the provider's own observer, so the provider has already handled the same
    // notice when this runs. It records the list and the read count at that moment.
    auto observer = workspace.observe(WorkspaceNotice::didLaunch, [&](platform::RunningApplicationRef) {
        seenByLaterObserver = names(provider->apps());
        readsSeenByLaterObserver = workspace.listReads;
    });
    workspace.launch(workspace.makeApp(100, "new"));
    settle();
    EXPECT_EQ(readsSeenByLaterObserver, reads);  // no rescan had run yet
    EXPECT_EQ(seenByLaterObserver, (std::vector<std::string>{"first", "new"}));
    EXPECT_EQ(names(provider->apps()), (std::vector<std::string>{"first", "new"}));
    EXPECT_EQ(changes, 1);
}

TEST_F(RunningAppProviderTest, TerminationRemovesTheRecordBeforeAnyRescan) {
    running(1, "Keep");
    running(2, "Gone");
    auto provider = makeProvider();
    const auto reads = workspace.listReads;
    std::vector<std::string> seenByLaterObserver;
    std::size_t readsSeenByLaterObserver = 0;
    auto observer = workspace.observe(WorkspaceNotice::didTerminate, [&](platform::RunningApplicationRef) {
        seenByLaterObserver = names(provider->apps());
        readsSeenByLaterObserver = workspace.listReads;
    });
    workspace.quit(2);
    settle();
    EXPECT_EQ(readsSeenByLaterObserver, reads);  // no rescan had run yet
    EXPECT_EQ(seenByLaterObserver, std::vector<std::string>{"Keep"});
    EXPECT_EQ(workspace.listReads, reads + 1);
    EXPECT_EQ(names(provider->apps()), std::vector<std::string>{"Keep"});
    // The notice removes the record without calling onAppsChanged, and the rescan then finds the
    // same pids as the cache, so nothing is announced. A launch differs: its rescan does announce
    // the application listed early.
    EXPECT_EQ(changes, 0);
}

TEST_F(RunningAppProviderTest, TerminationWithoutApplicationLeavesRemovalToTheRescan) {
    running(1, "Keep");
    running(2, "Gone");
    auto provider = makeProvider();
    std::vector<std::string> beforeRescan;
    auto observer = workspace.observe(WorkspaceNotice::didTerminate,
                                      [&](platform::RunningApplicationRef) { beforeRescan = names(provider->apps()); });
    // remove() takes the application away without the termination notice that quit() brings. The
    // notice sent next carries no application, so the provider cannot tell which record to drop.
    workspace.remove(2);
    workspace.notify(WorkspaceNotice::didTerminate, nullptr);
    settle();
    // Both are still listed after the notice was handled; only the rescan finds that pid 2 is
    // missing, and that removal is announced.
    EXPECT_EQ(beforeRescan, (std::vector<std::string>{"Gone", "Keep"}));
    EXPECT_EQ(names(provider->apps()), std::vector<std::string>{"Keep"});
    EXPECT_EQ(changes, 1);
}

TEST_F(RunningAppProviderTest, ReusedPidGetsAFreshRecordAndUnchangedProcessKeepsItsOwn) {
    auto old = running(10, "Old");
    running(11, "Steady");
    auto provider = makeProvider();

    // The process behind pid 11 starts reporting another name: the cached record stands.
    workspace.app(11)->name = "Renamed";
    // Pid 10 exits and is reused unnoticed by a new process with another launch date.
    auto reused = workspace.makeApp(10, "New", old->identifier);
    // Pid and bundle identifier stay the same, so the launch date, 60 seconds later, is the only
    // thing that tells the two processes apart.
    reused->launched = *old->launched + 60.0;
    workspace.remove(10);
    workspace.add(reused);
    workspace.notify(WorkspaceNotice::didActivate, reused);
    settle();
    // "New" comes from a record built afresh, while "Steady" survives the rename because its
    // process still matches the cached one.
    EXPECT_EQ(names(provider->apps()), (std::vector<std::string>{"New", "Steady"}));
    // The icon must come from the new process too; a record patched only in its name would still
    // show the old icon.
    EXPECT_EQ(provider->apps()[0].icon->description(), "New.icon");
}

TEST_F(RunningAppProviderTest, ActivationPolicyChangesTakeEffectAtTheNextRescan) {
    auto agent = running(1, "Agent", ActivationPolicy::accessory);
    auto app = running(2, "App");
    auto provider = makeProvider();
    ASSERT_EQ(names(provider->apps()), std::vector<std::string>{"App"});

    agent->policy = ActivationPolicy::regular;
    app->policy = ActivationPolicy::accessory;
    // apps() answers from the cached records and does not consult the live policy.
    EXPECT_EQ(names(provider->apps()), std::vector<std::string>{"App"});  // nothing until a rescan
    workspace.notify(WorkspaceNotice::didActivate, agent);
    settle();
    EXPECT_EQ(names(provider->apps()), std::vector<std::string>{"Agent"});
    EXPECT_EQ(provider->entries().count(2), 1u);
    // A demoted application loses its record but keeps its entry, since its process is still
    // running.
    EXPECT_FALSE(provider->entries().at(2).info);
    // One application leaving and another joining in the same rescan make a single callback.
    EXPECT_EQ(changes, 1);
}

TEST_F(RunningAppProviderTest, NamelessApplicationIsRetriedOnEveryScan) {
    auto app = running(1, std::nullopt);
    auto provider = makeProvider();
    EXPECT_TRUE(provider->apps().empty());
    // The entry for pid 1 exists without a record, so the next scan asks for the name again. A
    // record that already has a name would stand, as the renamed "Steady" shows.
    app->name = "Late";
    provider->revalidateInBackground();
    settle();
    EXPECT_EQ(names(provider->apps()), std::vector<std::string>{"Late"});
    EXPECT_EQ(changes, 1);
}

TEST_F(RunningAppProviderTest, CachedInfoOnlyForTheSameProcess) {
    auto app = running(1, "App");
    auto agent = running(2, "Agent", ActivationPolicy::accessory);
    auto provider = makeProvider();
    ASSERT_TRUE(provider->cachedInfo(*app));
    EXPECT_EQ(provider->cachedInfo(*app)->name, "App");
    // An entry without a record yields nothing, just like the pid below that has no entry at all.
    EXPECT_FALSE(provider->cachedInfo(*agent));
    EXPECT_FALSE(provider->cachedInfo(*workspace.makeApp(3, "Unknown")));

    struct Case {
        const char* label;
        std::function<void(platform::sim::SimRunningApplication&)> change;
    };
    const Case cases[] = {
        {"other launch date", [](auto& a) { a.launched = *a.launched + 1.0; }},
        {"launch date lost", [](auto& a) { a.launched.reset(); }},
        {"other bundle identifier", [](auto& a) { a.identifier = "org.example.other"; }},
        {"bundle identifier lost", [](auto& a) { a.identifier.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case alters a fresh copy, so exactly one field differs from the scanned process and
        // the application in the workspace stays as it was.
        auto copy = std::make_shared<platform::sim::SimRunningApplication>(*app);
        c.change(*copy);
        EXPECT_FALSE(provider->cachedInfo(*copy));
    }
    // Name and policy are not part of the match.
    auto renamed = std::make_shared<platform::sim::SimRunningApplication>(*app);
    renamed->name = "Other";
    renamed->policy = ActivationPolicy::accessory;
    // The answer is the cached "App", not the "Other" that the passed object now reports.
    EXPECT_EQ(provider->cachedInfo(*renamed)->name, "App");
}

TEST_F(RunningAppProviderTest, RefreshDropsDeadProcessesButKeepsForeignOnes) {
    running(1, "Alive");
    auto dead = running(2, "Dead");
    running(3, "Foreign");
    running(4, "Helper", ActivationPolicy::accessory);
    auto provider = makeProvider();
    const auto reads = workspace.listReads;

    provider->refreshApps();
    EXPECT_EQ(provider->entries().size(), 4u);
    // The accessory helper has an entry but is not listed, hence four entries and three
    // applications.
    EXPECT_EQ(provider->apps().size(), 3u);

    dead->alive = false;                // exited, workspace not told yet
    // EPERM means that the process exists but may not be signalled, so it counts as alive.
    desktop.processes->foreign.insert(3);  // probing answers EPERM
    workspace.app(4)->alive = false;
    provider->refreshApps();
    EXPECT_EQ(names(provider->apps()), (std::vector<std::string>{"Alive", "Foreign"}));
    // Pids 2 and 4 are gone, 1 and 3 remain: entries without a record are probed as well.
    EXPECT_EQ(provider->entries().size(), 2u);
    EXPECT_EQ(workspace.listReads, reads);  // no rescan requested
    EXPECT_EQ(desktop.scheduler->pendingCount(), 0u);
    // Dropping dead processes here changes the list without calling onAppsChanged; the caller
    // reads the result itself.
    EXPECT_EQ(changes, 0);
}

// An application shown from another machine has no process here to probe: only the workspace's notice ends it.
TEST_F(RunningAppProviderTest, RefreshKeepsApplicationsOfOtherMachines) {
    running(1, "Local");
    auto far = running(-2097152, "Remote");
    // With no local process, a probe of this pid could only report it dead, and refreshApps()
    // would wrongly drop the application.
    far->local = false;
    auto provider = makeProvider();
    provider->refreshApps();
    EXPECT_EQ(names(provider->apps()), (std::vector<std::string>{"Local", "Remote"}));
    EXPECT_FALSE(provider->entries().at(-2097152).hasLocalProcess);

    workspace.quit(-2097152);
    settle();
    EXPECT_EQ(names(provider->apps()), (std::vector<std::string>{"Local"}));
}

TEST_F(RunningAppProviderTest, OnAppsChangedOnlyWhenThePidSequenceChanges) {
    running(1, "B");
    auto provider = makeProvider();
    provider->revalidateInBackground();
    settle();
    // The rescan ran but found the same pids in the same order, so it stays silent.
    EXPECT_EQ(changes, 0);

    workspace.launch(workspace.makeApp(2, "A"));
    settle();
    EXPECT_EQ(changes, 1);

    // Gone without a termination notice: the next rescan drops it.
    workspace.remove(1);
    // The notice names an application that is still running; it serves only to start the rescan
    // that notices pid 1 is missing.
    workspace.notify(WorkspaceNotice::didActivate, workspace.app(2));
    settle();
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(names(provider->apps()), std::vector<std::string>{"A"});
}

TEST_F(RunningAppProviderTest, ChangingRescanWithoutCallbackStillAppliesAndSettles) {
    // Created directly, leaving onAppsChanged empty. Calling an empty std::function throws, so the
    // provider has to check it before announcing a change.
    auto provider = RunningAppProvider::create();
    workspace.launch(workspace.makeApp(1, "One"));
    settle();
    EXPECT_EQ(provider->apps().size(), 1u);
    const auto reads = workspace.listReads;
    workspace.launch(workspace.makeApp(2, "Two"));
    settle();
    EXPECT_EQ(workspace.listReads, reads + 1);  // the in-flight flag was cleared
    EXPECT_EQ(provider->apps().size(), 2u);
}

TEST_F(RunningAppProviderTest, ResultForAGoneProviderIsDiscarded) {
    running(1, "One");
    auto provider = makeProvider();
    workspace.launch(workspace.makeApp(2, "Two"));
    desktop.scheduler->runUntilIdle();
    // Leaves a rescan queued, so that the provider goes away while work for it is still pending.
    provider->revalidateInBackground();
    std::weak_ptr<RunningAppProvider> weak = provider;
    provider.reset();
    EXPECT_TRUE(weak.expired());  // a pending rescan does not keep it alive
    settle();
    EXPECT_EQ(changes, 1);  // only the launch before it went away
    // And its notices are gone with it.
    const auto reads = workspace.listReads;
    workspace.launch(workspace.makeApp(3, "Three"));
    settle();
    // An observer left behind by the provider would have started another rescan and raised the
    // count.
    EXPECT_EQ(workspace.listReads, reads);
}

TEST_F(RunningAppProviderTest, AppsWithMruOrderUsesSettingsAndFrontmost) {
    running(1, "A");
    auto b = running(2, "B");
    auto c = running(3, "C");
    running(4, "D");
    auto provider = makeProvider();
    // Stored entries join bundle identifier and name with a colon. B is left out on purpose, to
    // show where an application without a stored position goes.
    Settings::shared().setAppMruOrder({"org.example.app3:C", "org.example.app4:D"});
    Settings::shared().setHiddenApps({"org.example.app1:A"});
    workspace.setFrontmost(2);
    // B leads because it is frontmost, C and D follow in stored order, and the hidden A is
    // missing.
    EXPECT_EQ(names(provider->appsWithMruOrder()), (std::vector<std::string>{"B", "C", "D"}));
    workspace.setFrontmost(std::nullopt);
    // With nothing frontmost the stored order leads, and B, which has no place in it, comes last.
    EXPECT_EQ(names(provider->appsWithMruOrder()), (std::vector<std::string>{"C", "D", "B"}));
}

}  // namespace
}  // namespace pavlune
