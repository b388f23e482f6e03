// Running-application cache: synchronous first scan, coalesced background rescans, MRU ordering.
#include "model/RunningAppProvider.h"

#include <algorithm>
#include <cerrno>
#include <numeric>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "BuildConfig.h"
#include "model/MruOrder.h"
#include "model/NameCollation.h"
#include "platform/Services.h"
#include "settings/Settings.h"

namespace pavlune {

using platform::ActivationPolicy;
using platform::WorkspaceNotice;

// A pid alone is not enough, because the system reuses pids. An entry is trusted only if the
// launch date and bundle identifier agree as well.
bool RunningAppProvider::Entry::matches(const platform::RunningApplication& app) const {
    return launchDate == app.launchDate() && bundleIdentifier == app.bundleIdentifier();
}

// The first scan runs in the caller, so the list is filled before anyone sees the provider.
// Observers come after the shared pointer exists, because setupObservers relies on weak_from_this.
std::shared_ptr<RunningAppProvider> RunningAppProvider::create() {
    std::shared_ptr<RunningAppProvider> provider(new RunningAppProvider());
    provider->apply(scan({}));
    provider->setupObservers();
    return provider;
}

RunningAppProvider::RunningAppProvider() {
    // Without a scheduler the queue stays null and revalidateInBackground does nothing; the list
    // then changes only through notices and refreshApps.
    if (auto scheduler = platform::services().scheduler) {
        revalidateQueue_ = scheduler->makeSerialQueue(std::string(build::bundleIdentifier) + ".app-list",
                                                      platform::Qos::utility);
    }
}

RunningAppProvider::~RunningAppProvider() {
    subscriptions_.clear();
    onAppsChanged = nullptr;
}

void RunningAppProvider::setupObservers() {
    auto workspace = platform::services().workspace;
    if (!workspace) return;
    // The callbacks hold the provider weakly. A strong reference would form a cycle, since the
    // provider owns the subscriptions that own the callbacks.
    std::weak_ptr<RunningAppProvider> weak = weak_from_this();
    for (auto notice : {WorkspaceNotice::didLaunch, WorkspaceNotice::didTerminate, WorkspaceNotice::didActivate}) {
        subscriptions_.push_back(workspace->observe(notice, [weak, notice](platform::RunningApplicationRef app) {
            if (auto self = weak.lock()) self->appsMayHaveChanged(notice, app);
        }));
    }
}

RunningAppProvider::Entry RunningAppProvider::Entry::of(const platform::RunningApplication& app) {
    Entry entry;
    entry.launchDate = app.launchDate();
    entry.bundleIdentifier = app.bundleIdentifier();
    entry.hasLocalProcess = app.hasLocalProcess();
    // Other applications are still entered, but without info: their pid is known, while apply
    // leaves them out of the visible list.
    if (app.activationPolicy() == ActivationPolicy::regular) entry.info = AppInfo::from(app);
    return entry;
}

// Works only on its argument and the workspace, touching no member, which is what lets it run on
// the background queue against a snapshot.
RunningAppProvider::EntryTable RunningAppProvider::scan(const EntryTable& previous) {
    EntryTable result;
    auto workspace = platform::services().workspace;
    if (!workspace) return result;
    for (const auto& app : workspace->runningApplications()) {
        if (!app) continue;
        const pid_t pid = app->processIdentifier();
        const bool isRegular = app->activationPolicy() == ActivationPolicy::regular;
        if (auto found = previous.find(pid); found != previous.end()) {
            const Entry& cached = found->second;
            // The second test catches a changed activation policy. It also rebuilds a regular
            // application that had no name at the last scan, so it is listed once it gets one.
            if (cached.matches(*app) && cached.info.has_value() == isRegular) {
                result.insert_or_assign(pid, cached);
                continue;
            }
        }
        result.insert_or_assign(pid, Entry::of(*app));
    }
    return result;
}

// Replaces the table and the sorted list together, so callers edit a copy of the table and pass it
// here instead of changing entries_ in place.
void RunningAppProvider::apply(EntryTable table) {
    entries_ = std::move(table);
    std::vector<const AppInfo*> records;
    std::vector<std::wstring> keys;
    records.reserve(entries_.size());
    for (const auto& [pid, entry] : entries_) {
        // These pointers refer into entries_, which must stay untouched until the records are
        // copied below.
        if (entry.info) records.push_back(&*entry.info);
    }
    // One collation key per name, then a stable sort on the keys.
    const auto& collation = NameCollation::shared();
    keys.reserve(records.size());
    for (const auto* record : records) keys.push_back(collation.sortKey(record->name));
    std::vector<std::size_t> order(records.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Sorts positions, not records, so that keys and records stay paired. For "beta" and "Alpha"
    // the order becomes 1, 0, and the list reads Alpha, beta. Equal keys keep the table's
    // iteration order.
    std::stable_sort(order.begin(), order.end(), [&keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<AppInfo> sorted;
    sorted.reserve(order.size());
    for (auto index : order) sorted.push_back(*records[index]);
    apps_ = std::move(sorted);
}

void RunningAppProvider::appsMayHaveChanged(WorkspaceNotice notice, const platform::RunningApplicationRef& app) {
    // An ended application leaves the list at once, without waiting for the rescan.
    if (notice == WorkspaceNotice::didTerminate && app) {
        EntryTable copy = entries_;
        copy.erase(app->processIdentifier());
        apply(std::move(copy));
    } else if (notice != WorkspaceNotice::didTerminate && app && !entries_.count(app->processIdentifier())) {
        // An application the notice names and the list lacks is listed at once: a switch right after it
        // appears must not miss it while the rescan runs.
        auto entry = Entry::of(*app);
        // Remembered so that finishRevalidate can put it back if a scan already under way did not
        // see it.
        noticed_.insert_or_assign(app->processIdentifier(), entry);
        EntryTable copy = entries_;
        copy.insert_or_assign(app->processIdentifier(), std::move(entry));
        apply(std::move(copy));
    }
    // Runs for each notice, including those that changed nothing above; the rescan brings in what
    // the notice did not say.
    revalidateInBackground();
}

void RunningAppProvider::revalidateInBackground() {
    // At most one rescan is in flight. Three notices arriving during it set the same flag, and so
    // lead to one more rescan, not three.
    if (isRevalidating_) {
        needsRevalidate_ = true;
        return;
    }
    auto scheduler = platform::services().scheduler;
    if (!revalidateQueue_ || !scheduler) return;
    isRevalidating_ = true;
    std::weak_ptr<RunningAppProvider> weak = weak_from_this();
    // The table is captured by copy, so the worker reads no member of the provider.
    revalidateQueue_->async([weak, scheduler, snapshot = entries_] {
        std::optional<EntryTable> table;
        try {
            table = scan(snapshot);
        } catch (...) {
            // A failing workspace leaves the cache as it was; the flags still settle.
        }
        // Posted even when the scan failed, with no table. Otherwise isRevalidating_ would stay
        // set, and later requests would only raise the flag and never scan.
        scheduler->post([weak, table = std::move(table)]() mutable {
            if (auto self = weak.lock()) self->finishRevalidate(std::move(table));
        });
    });
}

void RunningAppProvider::finishRevalidate(std::optional<EntryTable> table) {
    if (table) {
        std::vector<pid_t> before;
        before.reserve(apps_.size());
        for (const auto& app : apps_) before.push_back(app.pid);
        // A rescan that began before a notice may lack what the notice listed; the rescan that follows has it.
        const bool listedByNotice = !noticed_.empty();
        // needsRevalidate_ means a notice came after this scan was requested. try_emplace adds
        // only the pids the scan lacks: if it found 10 and 11 and the notices listed 11 and 12,
        // just 12 is added.
        if (needsRevalidate_) {
            for (const auto& [pid, entry] : noticed_) table->try_emplace(pid, entry);
        } else {
            // No notice arrived since the scan was requested, so its result stands on its own and
            // the remembered entries are dropped.
            noticed_.clear();
        }
        apply(std::move(*table));
        // Compares length, pids and their order.
        const bool changed = !std::equal(before.begin(), before.end(), apps_.begin(), apps_.end(),
                                         [](pid_t pid, const AppInfo& app) { return pid == app.pid; });
        // An application listed by a notice is already in `before`, so the comparison alone would
        // report no change. The second condition announces it once a rescan has settled the list.
        if ((changed || (listedByNotice && noticed_.empty())) && onAppsChanged) onAppsChanged();
    }
    // Cleared only after the callback: a request made from within onAppsChanged is recorded and
    // served just below instead of starting a second scan.
    isRevalidating_ = false;
    if (needsRevalidate_) {
        needsRevalidate_ = false;
        revalidateInBackground();
    }
}

// A quick check in the caller that only removes entries. It finds no new applications and does not
// call onAppsChanged.
void RunningAppProvider::refreshApps() {
    auto processes = platform::services().processes;
    if (!processes) return;
    EntryTable remaining;
    bool dropped = false;
    for (const auto& [pid, entry] : entries_) {
        // Another machine's application has no process here: its windows' end is what the workspace reports.
        const auto error = entry.hasLocalProcess ? processes->probe(pid) : std::nullopt;
        // EPERM means the process exists but may not be signalled by this user, so it stays. Other
        // errors drop the entry.
        if (!error || *error == EPERM) {
            remaining.emplace(pid, entry);
        } else {
            dropped = true;
        }
    }
    if (dropped) apply(std::move(remaining));
}

// Nothing is returned for an unknown or reused pid, and also for a known application whose entry
// carries no info.
std::optional<AppInfo> RunningAppProvider::cachedInfo(const platform::RunningApplication& app) const {
    auto found = entries_.find(app.processIdentifier());
    if (found == entries_.end() || !found->second.matches(app)) return std::nullopt;
    return found->second.info;
}

std::vector<AppInfo> RunningAppProvider::appsWithMruOrder() const {
    auto& settings = Settings::shared();
    std::optional<pid_t> activePid;
    if (auto workspace = platform::services().workspace) {
        // With no workspace or no frontmost application activePid stays empty, and the order rests
        // on the stored list alone.
        if (auto frontmost = workspace->frontmostApplication()) activePid = frontmost->processIdentifier();
    }
    return orderByMru(apps_, settings.appMruOrder(), settings.hiddenApps(), activePid);
}

std::vector<AppInfo> RunningAppProvider::orderByMru(const std::vector<AppInfo>& apps,
                                                    const std::vector<std::string>& mruOrder,
                                                    const std::vector<std::string>& hidden,
                                                    std::optional<pid_t> activePid) {
    // The views refer to the caller's strings, which outlive this function.
    const std::unordered_set<std::string_view> hiddenKeys(hidden.begin(), hidden.end());

    // The pool in name order, with each key's records queued in pool order. Placing a key takes the
    // first record of its queue that is still in the pool; since only this loop removes records, a
    // cursor per key finds it without rescanning the pool.
    std::vector<std::string> poolKeys;
    std::vector<const AppInfo*> pool;
    poolKeys.reserve(apps.size());
    pool.reserve(apps.size());
    for (const auto& app : apps) {
        auto key = MruOrder::mruKey(app);
        if (hiddenKeys.count(key) != 0) continue;
        poolKeys.push_back(std::move(key));
        pool.push_back(&app);
    }
    struct Queue {
        std::vector<std::size_t> members;
        std::size_t next = 0;
    };
    // The map's keys are views into poolKeys, so it is filled only once that vector is complete;
    // growing it afterwards could move the strings and leave the views dangling.
    std::unordered_map<std::string_view, Queue> byKey;
    byKey.reserve(pool.size());
    for (std::size_t i = 0; i < pool.size(); ++i) byKey[poolKeys[i]].members.push_back(i);

    std::vector<AppInfo> result;
    result.reserve(pool.size());
    std::vector<bool> placed(pool.size(), false);
    // Each mention of a key places one record. With pool A1, A2, B, where both As share a key, the
    // order B, A places B and A1; A2 follows in the loop below.
    for (const auto& key : mruOrder) {
        auto found = byKey.find(key);
        if (found == byKey.end()) continue;
        Queue& queue = found->second;
        // The key is listed more often than it has records, so the extra mentions place nothing.
        if (queue.next == queue.members.size()) continue;
        const std::size_t index = queue.members[queue.next++];
        placed[index] = true;
        result.push_back(*pool[index]);
    }
    // What the stored order did not place follows in pool order, that is, by name.
    for (std::size_t i = 0; i < pool.size(); ++i) {
        if (!placed[i]) result.push_back(*pool[i]);
    }

    if (activePid) {
        auto active = std::find_if(result.begin(), result.end(), [&](const AppInfo& app) { return app.pid == *activePid; });
        // Moves the active application to the front and shifts those before it back by one: B, A,
        // C with C active becomes C, B, A. If it is hidden or not listed, the order stays as it
        // is.
        if (active != result.end()) std::rotate(result.begin(), active, active + 1);
    }
    return result;
}

}  // namespace pavlune
