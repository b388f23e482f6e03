// Each report is the whole list, so the state is replaced, not patched: what a lost or reordered report would
// have told, the next one tells again.
#include "platform/kwin/KWinWorkspace.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "platform/BoundedJson.h"
#include "platform/freedesktop/DesktopEntry.h"

namespace pavlune::platform::kwin {

namespace {

// Turns the script's reports into a list of applications and the notices about them. reported()
// builds a new window map, drops the groups that have no window left, creates applications for new
// groups, works out the focus, publishes a snapshot and only then delivers the notices. The maps
// and counters belong to the main thread; other threads see just the published list and frontmost
// application, under mutex_. Requests run the other way, from an application through the context's
// callbacks to activate() or close(), which send commands and leave the state alone until a later
// report shows the result.
double now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A report's window list is bounded like any input from outside; no user has this many windows.
constexpr std::size_t maxWindows = 4096;

}  // namespace

// sendCommand stays empty here, and activate() and close() return false without it. It has to be
// set before create(), which moves the options into the workspace.
KWinWorkspace::Options KWinWorkspace::Options::fromEnvironment() {
    Options options;
    options.applicationDirs = freedesktop::DesktopFileIndex::defaultApplicationDirs();
    options.iconBaseDirs = freedesktop::DesktopFileIndex::defaultIconBaseDirs();
    options.locales = freedesktop::DesktopEntry::environmentLocales();
    return options;
}

std::shared_ptr<KWinWorkspace> KWinWorkspace::create(Options options) {
    std::shared_ptr<KWinWorkspace> workspace(new KWinWorkspace(std::move(options)));
    // Applications may outlive the workspace: they reach it only while it exists.
    std::weak_ptr<KWinWorkspace> weak = workspace;
    // The callbacks are set here and not in the constructor because a weak_ptr needs the owning
    // shared_ptr to exist. Holding a strong one instead would make a cycle, since the workspace
    // owns the context that stores them.
    workspace->context_->activate = [weak](pid_t id) {
        auto self = weak.lock();
        return self && self->activate(id);
    };
    workspace->context_->close = [weak](pid_t id) {
        auto self = weak.lock();
        return self && self->close(id);
    };
    return workspace;
}

KWinWorkspace::KWinWorkspace(Options options)
    : options_(std::move(options)),
      context_(std::make_shared<freedesktop::DesktopEntryApplication::Context>()),
      notices_(std::make_shared<WorkspaceNotices>()) {
    context_->desktopFiles = std::make_shared<freedesktop::DesktopFileIndex>(options_.applicationDirs);
    context_->icons = std::make_shared<freedesktop::IconThemeLookup>(options_.iconBaseDirs, options_.iconThemes,
                                                                     options_.pixmapDirs);
    context_->locales = options_.locales;
    // The images share the context's icon lookup, so the context has to be filled in first.
    images_ = std::make_shared<freedesktop::DesktopWorkspaceImages>(context_->icons);
}

bool KWinWorkspace::reported(const std::string& json) {
    const auto document = BoundedJson::parse(json);
    if (!document || !document->is_object()) return false;
    const auto list = document->find("windows");
    if (list == document->end() || !list->is_array() || list->size() > maxWindows) return false;

    // Built beside windows_ rather than in it, because the old map is still needed to look up each
    // window's focus history.
    std::map<std::string, Window> windows;
    for (const auto& entry : *list) {
        // A malformed entry costs only itself; the rest of the report still counts.
        if (!entry.is_object()) continue;
        const auto id = BoundedJson::string(entry, "id");
        if (!id || id->empty()) continue;
        Window window;
        const auto pid = BoundedJson::integer(entry, "pid").value_or(0);
        // Anything outside 1 to 0x3fffffff becomes 0, which stands for no known process from here
        // on. The range is tested before the cast, so a large number cannot turn into some other
        // process's id.
        window.pid = pid > 0 && pid <= 0x3fffffff ? static_cast<pid_t>(pid) : 0;
        window.identity = BoundedJson::string(entry, "desktopFile").value_or("");
        if (window.identity.empty()) window.identity = BoundedJson::string(entry, "resourceClass").value_or("");
        window.caption = BoundedJson::string(entry, "caption").value_or("");
        window.minimized = BoundedJson::boolean(entry, "minimized").value_or(false);
        // A process's windows are one application; a window of no known process stands alone.
        window.group = window.pid > 0 ? "pid:" + std::to_string(window.pid) : "window:" + *id;
        // The report carries no focus history, so it is handed on by window id; a window not seen
        // before starts at 0, meaning never focused.
        if (auto known = windows_.find(*id); known != windows_.end()) window.lastFocus = known->second.lastFocus;
        // emplace keeps the first entry when an id appears twice.
        windows.emplace(*id, std::move(window));
    }
    const std::string active = BoundedJson::string(*document, "active").value_or("");

    // Notices are collected and delivered after publish(), so a handler that asks for the running
    // applications already gets the state its notice speaks of.
    std::vector<std::pair<WorkspaceNotice, RunningApplicationRef>> notices;
    std::set<std::string> groups;
    for (const auto& [id, window] : windows) groups.insert(window.group);
    // An application ends with its last window: with two windows under "pid:812", closing one
    // keeps the group, closing both ends it. erase() returns the next iterator, so the loop
    // advances itself only for groups that stay.
    for (auto group = byGroup_.begin(); group != byGroup_.end();) {
        if (groups.count(group->first)) {
            ++group;
            continue;
        }
        // Forgetting the id here lets a later application with the same pid count as newly
        // activated.
        if (frontmost_ == group->second->processIdentifier()) frontmost_.reset();
        notices.emplace_back(WorkspaceNotice::didTerminate, group->second);
        seen_.erase(group->first);
        group = byGroup_.erase(group);
    }
    windows_ = std::move(windows);
    for (const auto& [id, window] : windows_) {
        if (byGroup_.count(window.group)) continue;
        context_->desktopFiles->refreshIfChanged();
        const bool local = window.pid > 0;
        // Applications without a process get -1, -2 and so on, which cannot meet a real pid; the
        // counter is not reset, so these ids are not reused. Identity and caption come from the
        // group's first window in id order and are not passed on again in later reports.
        auto app = std::make_shared<freedesktop::DesktopEntryApplication>(
            context_, local ? window.pid : -(++nextId_), window.identity, window.caption, now(), local);
        byGroup_[window.group] = app;
        seen_[window.group] = ++seenCount_;
        notices.emplace_back(WorkspaceNotice::didLaunch, app);
    }
    // Only a gain of the focus counts: our own panel taking it leaves no window active, and changes no order.
    if (active != activeWindow_) {
        // Recorded even when empty, so that returning to the same window afterwards counts as a
        // new gain of focus. frontmost_ keeps its value meanwhile, and so no second didActivate
        // follows for the same application.
        activeWindow_ = active;
        if (auto window = windows_.find(active); window != windows_.end()) {
            window->second.lastFocus = ++focusCount_;
            // The lookup cannot create an empty entry, as the loop above has given every group in
            // windows_ an application.
            const auto& app = byGroup_[window->second.group];
            // Moving between two windows of one application raises the window's lastFocus but
            // sends no notice.
            if (frontmost_ != app->processIdentifier()) {
                frontmost_ = app->processIdentifier();
                notices.emplace_back(WorkspaceNotice::didActivate, app);
            }
        }
    }
    publish();
    for (const auto& [notice, app] : notices) notices_->deliver(notice, app);
    return true;
}

void KWinWorkspace::publish() {
    // Each application at the place of its most recently focused window; never-focused ones after, newest first.
    struct Rank {
        std::uint64_t focus = 0;
        std::uint64_t seen = 0;
        AppPtr app;
    };
    std::vector<Rank> ranked;
    for (const auto& [group, app] : byGroup_) {
        std::uint64_t focus = 0;
        for (const auto& [id, window] : windows_) {
            if (window.group == group) focus = std::max(focus, window.lastFocus);
        }
        ranked.push_back({focus, seen_[group], app});
    }
    std::sort(ranked.begin(), ranked.end(), [](const Rank& a, const Rank& b) {
        // With focus and seen of (3, 1), (7, 2), (0, 3) and (0, 4), the order is 7, 3, then seen 4
        // before seen 3. Seen numbers are unique, so no two applications tie.
        return a.focus != b.focus ? a.focus > b.focus : a.seen > b.seen;
    });
    std::vector<RunningApplicationRef> list;
    for (auto& rank : ranked) list.push_back(rank.app);
    // Sorting is done before the lock is taken, so readers wait only for the swap. List and
    // frontmost change under one lock and therefore belong to the same report.
    std::lock_guard lock(mutex_);
    published_ = std::move(list);
    publishedFrontmost_ = frontmost_ ? applicationOf(*frontmost_) : nullptr;
}

// Matches the invented negative ids as well as real pids; null once the application's group is
// gone.
KWinWorkspace::AppPtr KWinWorkspace::applicationOf(pid_t id) const {
    for (const auto& [group, app] : byGroup_) {
        if (app->processIdentifier() == id) return app;
    }
    return nullptr;
}

std::vector<std::string> KWinWorkspace::windowsOf(pid_t id) const {
    std::vector<std::pair<std::uint64_t, std::string>> found;
    const auto app = applicationOf(id);
    if (!app) return {};
    for (const auto& [windowId, window] : windows_) {
        const auto group = byGroup_.find(window.group);
        if (group != byGroup_.end() && group->second == app) found.emplace_back(window.lastFocus, windowId);
    }
    // Windows that never had the focus all carry 0, and the stable sort leaves them in the map's
    // id order.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> ids;
    for (auto& [focus, windowId] : found) ids.push_back(std::move(windowId));
    return ids;
}

bool KWinWorkspace::activate(pid_t id) {
    const auto ids = windowsOf(id);
    if (ids.empty() || !options_.sendCommand) return false;
    // The most recent window in sight; when every one is minimised, the script brings the most recent back.
    auto target = std::find_if(ids.begin(), ids.end(), [this](const std::string& w) { return !windows_.at(w).minimized; });
    // With windows a (minimised) and b (in sight), a focused last, b is chosen; if both are
    // minimised, a is. at() finds every id because windowsOf() took them from windows_. Returning
    // true means the command was handed over, not that KWin has acted on it.
    options_.sendCommand("activate " + (target != ids.end() ? *target : ids.front()));
    return true;
}

bool KWinWorkspace::close(pid_t id) {
    const auto ids = windowsOf(id);
    if (!options_.sendCommand) return false;
    // One command goes out per window, most recently focused first. The windows stay in windows_
    // until a report omits them, so an application that keeps one open stays listed.
    for (const auto& window : ids) options_.sendCommand("close " + window);
    return !ids.empty();
}

std::vector<RunningApplicationRef> KWinWorkspace::runningApplications() {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, so the caller can walk it while a new report replaces
    // the list.
    return published_;
}

RunningApplicationRef KWinWorkspace::frontmostApplication() {
    std::lock_guard lock(mutex_);
    return publishedFrontmost_;
}

SubscriptionRef KWinWorkspace::observe(WorkspaceNotice notice, std::function<void(RunningApplicationRef)> handler) {
    return notices_->observe(notice, std::move(handler));
}

ImageRef KWinWorkspace::symbolImage(const std::string& name, const std::string&) { return images_->symbolImage(name); }

ImageRef KWinWorkspace::emptyImage() { return freedesktop::DesktopWorkspaceImages::emptyImage(); }

ImageRef KWinWorkspace::imageFromFile(const std::string& path) {
    return freedesktop::DesktopWorkspaceImages::imageFromFile(path);
}

}  // namespace pavlune::platform::kwin
