// The cached, name-sorted list of running regular applications, kept current in the background.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/AppInfo.h"
#include "platform/Scheduler.h"
#include "platform/Subscription.h"
#include "platform/Workspace.h"

namespace pavlune {

class RunningAppProvider : public std::enable_shared_from_this<RunningAppProvider> {
public:
    // What was known of one process when its entry was made.
    struct Entry {
        std::optional<double> launchDate;
        std::optional<std::string> bundleIdentifier;
        std::optional<AppInfo> info;  // only for a regular application whose record could be built
        // False for an application of another machine: no local process to probe.
        bool hasLocalProcess = true;

        // Same launch date and bundle identifier (absent equals only absent): the same process.
        bool matches(const platform::RunningApplication& app) const;
        // What the workspace says of the application now.
        static Entry of(const platform::RunningApplication& app);
    };
    // Ordered by pid, so records with equal names keep a stable order between scans.
    using EntryTable = std::map<pid_t, Entry>;

    // Scans the workspace at once, so the list is complete on return, then follows its notices.
    // Main thread only, like every member below except the static functions.
    static std::shared_ptr<RunningAppProvider> create();
    ~RunningAppProvider();
    RunningAppProvider(const RunningAppProvider&) = delete;
    RunningAppProvider& operator=(const RunningAppProvider&) = delete;

    // Records of all entries, sorted by name (locale-aware, case-insensitive, stable).
    const std::vector<AppInfo>& apps() const { return apps_; }
    const EntryTable& entries() const { return entries_; }
    // Called after a background rescan changed the sequence of pids in apps().
    std::function<void()> onAppsChanged;

    // The cached record when the entry for its pid still describes this application.
    std::optional<AppInfo> cachedInfo(const platform::RunningApplication& app) const;
    // Drops entries of processes that no longer exist (another machine's applications are left to the workspace's
    // notices); requests no rescan.
    void refreshApps();
    // apps() without hidden applications, in most-recently-used order, the frontmost first.
    std::vector<AppInfo> appsWithMruOrder() const;
    // Starts a rescan, or queues one follow-up when a rescan is already in flight.
    void revalidateInBackground();

    // A new table for the workspace's current applications, reusing the still matching entries of
    // `previous`. Pure apart from reading the workspace; runs on any thread.
    static EntryTable scan(const EntryTable& previous);
    // Hidden keys removed, stored keys placed in order, the rest by name, the active pid first.
    static std::vector<AppInfo> orderByMru(const std::vector<AppInfo>& apps, const std::vector<std::string>& mruOrder,
                                           const std::vector<std::string>& hidden, std::optional<pid_t> activePid);

private:
    RunningAppProvider();
    void apply(EntryTable table);
    void setupObservers();
    void appsMayHaveChanged(platform::WorkspaceNotice notice, const platform::RunningApplicationRef& app);
    void finishRevalidate(std::optional<EntryTable> table);

    std::vector<AppInfo> apps_;
    EntryTable entries_;
    std::shared_ptr<platform::SerialQueue> revalidateQueue_;
    bool isRevalidating_ = false;
    bool needsRevalidate_ = false;
    // Applications a launch or activation notice listed before any rescan saw them: kept through a rescan that
    // began before the notice, and announced with the next change.
    EntryTable noticed_;
    // Last, so notices stop before anything else is torn down.
    std::vector<platform::SubscriptionRef> subscriptions_;
};

}  // namespace pavlune
