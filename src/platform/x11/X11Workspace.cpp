// Listing X11 applications and turning root-window property changes into workspace notices.
#include "platform/x11/X11Workspace.h"

#include <unistd.h>

#include <algorithm>
#include <set>

#include "platform/freedesktop/DesktopImage.h"
#include "platform/posix/DisplayConnectionLoss.h"

namespace pavlune::platform::x11 {
namespace {

constexpr double requestSeconds = 2.0;

}  // namespace

X11Workspace::Options X11Workspace::Options::fromEnvironment() {
    Options options;
    options.applicationDirs = freedesktop::DesktopFileIndex::defaultApplicationDirs();
    options.iconBaseDirs = freedesktop::DesktopFileIndex::defaultIconBaseDirs();
    options.locales = freedesktop::DesktopEntry::environmentLocales();
    return options;
}

X11Workspace::X11Workspace(Options options)
    : notices_(std::make_shared<WorkspaceNotices>()),
      images_(std::make_shared<freedesktop::DesktopWorkspaceImages>(nullptr)) {
    auto queries = EwmhConnection::open(options.display);
    events_ = EwmhConnection::open(options.display);
    if (!queries || !events_) {
        events_.reset();
        return;
    }
    auto context = std::make_shared<X11RunningApplication::Context>();
    context->scanner = std::make_shared<X11ClientScanner>(queries);
    context->desktopFiles = std::make_shared<freedesktop::DesktopFileIndex>(options.applicationDirs);
    context->icons = std::make_shared<freedesktop::IconThemeLookup>(options.iconBaseDirs, options.iconThemes, options.pixmapDirs);
    context->locales = options.locales;
    context->ownPid = ::getpid();
    // Applications may outlive the workspace: reach it only while its observers exist.
    context->onActivationRequested = [this, alive = std::weak_ptr<WorkspaceNotices>(notices_)](
                                         pid_t pid, xcb_window_t window, bool takesFocus) {
        if (alive.lock()) activationRequested(pid, window, takesFocus);
    };
    images_ = std::make_shared<freedesktop::DesktopWorkspaceImages>(context->icons);
    context_ = std::move(context);

    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(events_->raw(), events_->root(), XCB_CW_EVENT_MASK, &mask);
    events_->flush();
    seed();
}

X11Workspace::~X11Workspace() = default;

int X11Workspace::fd() const { return events_ ? events_->fd() : -1; }

std::uint64_t X11Workspace::windowsDescribed() const {
    return context_ ? context_->scanner->windowsDescribed() : 0;
}

std::shared_ptr<const X11RunningApplication::WindowOwners> X11Workspace::windowOwners() const {
    return context_ ? context_->owners : nullptr;
}

std::unique_ptr<posix::FdEventLoop::Watch> X11Workspace::watchNotices(posix::FdEventLoop& loop) {
    if (!events_) return nullptr;
    return loop.watchReadable(events_->fd(), [this, alive = std::weak_ptr<WorkspaceNotices>(notices_)] {
        if (!alive.lock()) return;
        processPendingEvents();
        // A closed socket stays readable: without this the notices would spin on it.
        if (posix::DisplayConnectionLoss::peerHasClosed(fd())) posix::DisplayConnectionLoss::report();
    });
}

std::vector<X11Workspace::AppPtr> X11Workspace::applications(const std::vector<X11WindowInfo>& infos) const {
    std::vector<pid_t> order;
    std::map<pid_t, std::vector<X11WindowInfo>> byPid;
    for (const auto& info : infos) {
        if (!info.pid) continue;
        auto& group = byPid[*info.pid];
        if (group.empty()) order.push_back(*info.pid);
        group.push_back(info);
    }
    std::vector<AppPtr> apps;
    for (pid_t pid : order) apps.push_back(std::make_shared<X11RunningApplication>(context_, pid, byPid[pid]));
    return apps;
}

X11Workspace::AppPtr X11Workspace::applicationOf(pid_t pid, EwmhConnection::Clock::time_point deadline) const {
    auto list = context_->scanner->clientList(false, deadline);
    if (!list) return nullptr;
    std::vector<X11WindowInfo> mine;
    for (auto& info : context_->scanner->describe(context_->owners->candidates(*list, pid), deadline)) {
        if (info.pid == pid) mine.push_back(std::move(info));
    }
    if (mine.empty()) return nullptr;
    return std::make_shared<X11RunningApplication>(context_, pid, mine);
}

std::vector<RunningApplicationRef> X11Workspace::runningApplications() {
    std::vector<RunningApplicationRef> result;
    if (!context_) return result;
    context_->desktopFiles->refreshIfChanged();
    auto deadline = EwmhConnection::deadlineIn(requestSeconds);
    auto list = context_->scanner->clientList(false, deadline);
    if (!list) return result;
    for (auto& app : applications(context_->scanner->describe(*list, deadline))) result.push_back(std::move(app));
    return result;
}

std::shared_ptr<freedesktop::DesktopFileIndex> X11Workspace::desktopFiles() const {
    return context_ ? context_->desktopFiles : nullptr;
}

RunningApplicationRef X11Workspace::runningApplication(pid_t pid) {
    if (!context_) return nullptr;
    // This runs between the key release and the activation. The notices keep the known applications
    // current, and an application reads its windows afresh when it acts, so a known one is answered at
    // once; only an unknown pid costs a scan. Main thread only, like the notices.
    if (auto known = knownApps_.find(pid); known != knownApps_.end() && known->second) return known->second;
    context_->desktopFiles->refreshIfChanged();
    return applicationOf(pid, EwmhConnection::deadlineIn(requestSeconds));
}

RunningApplicationRef X11Workspace::frontmostApplication() {
    // Read between the Tab and the panel: the notices keep it current, so the server is not asked.
    if (!context_ || !activePid_) return nullptr;
    auto known = knownApps_.find(*activePid_);
    return known != knownApps_.end() ? known->second : nullptr;
}

std::optional<pid_t> X11Workspace::ownerOf(std::optional<xcb_window_t> window) const {
    if (!window) return std::nullopt;
    auto it = knownWindows_.find(*window);
    return it != knownWindows_.end() ? it->second : std::nullopt;
}

void X11Workspace::seed() {
    context_->desktopFiles->refreshIfChanged();
    auto deadline = EwmhConnection::deadlineIn(requestSeconds);
    auto list = context_->scanner->clientList(false, deadline);
    if (!list) return;
    auto infos = context_->scanner->describe(*list, deadline);
    for (const auto& info : infos) knownWindows_[info.window] = info.pid;
    context_->owners->assign(knownWindows_);
    for (auto& app : applications(infos)) knownApps_[app->processIdentifier()] = app;
    activeWindow_ = context_->scanner->activeWindow(deadline);
    activePid_ = ownerOf(activeWindow_);
    if (activeWindow_) focusHistory_->focused(*activeWindow_);
}

void X11Workspace::processPendingEvents() {
    if (!events_) return;
    bool listChanged = false, activeChanged = false;
    auto* ewmh = events_->ewmh();
    while (xcb_generic_event_t* event = xcb_poll_for_event(events_->raw())) {
        EwmhConnection::Reply<xcb_generic_event_t> owned(event);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) continue;
        auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
        if (notify->window != events_->root()) continue;
        if (notify->atom == ewmh->_NET_CLIENT_LIST) listChanged = true;
        if (notify->atom == ewmh->_NET_ACTIVE_WINDOW) activeChanged = true;
    }
    // A launch is reported before the activation of the new application's window.
    if (listChanged) clientListChanged();
    if (activeChanged) activeWindowChanged();
}

void X11Workspace::clientListChanged() {
    auto deadline = EwmhConnection::deadlineIn(requestSeconds);
    auto list = context_->scanner->clientList(false, deadline);
    if (!list) return;
    context_->desktopFiles->refreshIfChanged();

    std::set<pid_t> before;
    for (const auto& [window, pid] : knownWindows_) {
        if (pid) before.insert(*pid);
    }
    std::vector<xcb_window_t> added;
    std::map<xcb_window_t, std::optional<pid_t>> now;
    for (auto window : *list) {
        auto it = knownWindows_.find(window);
        if (it != knownWindows_.end()) {
            now[window] = it->second;
        } else {
            added.push_back(window);
        }
    }
    auto addedInfos = context_->scanner->describe(added, deadline);
    for (const auto& info : addedInfos) now[info.window] = info.pid;
    // A window that left the list is no longer the active one, even while the property still names it: the
    // same identifier made active again (listed anew, or given to a new client) is a new activation.
    if (activeWindow_ && knownWindows_.count(*activeWindow_) && !now.count(*activeWindow_)) activeWindow_.reset();
    const bool windowsChanged = !added.empty() || knownWindows_.size() != now.size();
    knownWindows_ = std::move(now);
    context_->owners->assign(knownWindows_);

    std::set<pid_t> after;
    for (const auto& [window, pid] : knownWindows_) {
        if (pid) after.insert(*pid);
    }
    for (pid_t pid : before) {
        if (after.count(pid)) continue;
        AppPtr app;
        if (auto it = knownApps_.find(pid); it != knownApps_.end()) {
            app = it->second;
            knownApps_.erase(it);
        }
        // Frontmost without the focus, it leaves the front to the application that kept the focus.
        if (activePid_ == pid) activePid_ = ownerOf(activeWindow_);
        deliver(WorkspaceNotice::didTerminate, app);
    }
    for (auto& app : applications(addedInfos)) {
        pid_t pid = app->processIdentifier();
        if (before.count(pid)) continue;
        knownApps_[pid] = app;
        deliver(WorkspaceNotice::didLaunch, app);
    }
    // Whose windows they were is not worked out: an open window strip lists its application's again.
    if (windowsChanged) deliver(WorkspaceNotice::windowsDidChange, nullptr);
}

void X11Workspace::activeWindowChanged() {
    auto deadline = EwmhConnection::deadlineIn(requestSeconds);
    auto active = context_->scanner->activeWindow(deadline);
    // The same window set again says nothing new; it must not undo an activation without the focus.
    if (active == activeWindow_) return;
    activeWindow_ = active;
    if (active) focusHistory_->focused(*active);
    std::optional<pid_t> pid;
    if (active) {
        // A new window can be activated before its client-list change has been handled.
        if (!knownWindows_.count(*active)) clientListChanged();
        auto it = knownWindows_.find(*active);
        if (it != knownWindows_.end()) {
            pid = it->second;
        } else if (auto info = context_->scanner->describe({*active}, deadline); !info.empty() && info.front().pid) {
            // Not listed yet: count it now, so its application is launched before it is activated.
            pid = info.front().pid;
            bool isNew = std::none_of(knownWindows_.begin(), knownWindows_.end(),
                                      [&](const auto& known) { return known.second == pid; });
            knownWindows_[*active] = pid;
            context_->owners->assign(knownWindows_);
            if (isNew) {
                auto app = applicationOf(*pid, deadline);
                if (!app) app = applications(info).front();
                knownApps_[*pid] = app;
                deliver(WorkspaceNotice::didLaunch, app);
            }
        }
    }
    if (!pid) {
        activePid_.reset();
        return;
    }
    if (pid == activePid_) return;
    activePid_ = pid;
    auto app = applicationOf(*pid, deadline);
    if (app) knownApps_[*pid] = app;
    deliver(WorkspaceNotice::didActivate, app);
}

void X11Workspace::activationRequested(pid_t pid, xcb_window_t window, bool takesFocus) {
    // A window that takes no input is raised but never made active, and asking for the window that is already
    // active changes nothing the server reports: the request itself then makes the application frontmost.
    if (takesFocus && window != activeWindow_) return;
    if (activePid_ == pid) return;
    activePid_ = pid;
    AppPtr app;
    if (auto known = knownApps_.find(pid); known != knownApps_.end()) app = known->second;
    if (!app) {
        // Asked for before its launch was heard of: its launch notice still follows.
        context_->desktopFiles->refreshIfChanged();
        app = applicationOf(pid, EwmhConnection::deadlineIn(requestSeconds));
        if (app) knownApps_[pid] = app;
    }
    deliver(WorkspaceNotice::didActivate, app);
}

void X11Workspace::deliver(WorkspaceNotice notice, const RunningApplicationRef& app) { notices_->deliver(notice, app); }

SubscriptionRef X11Workspace::observe(WorkspaceNotice notice, std::function<void(RunningApplicationRef)> handler) {
    return notices_->observe(notice, std::move(handler));
}

ImageRef X11Workspace::symbolImage(const std::string& name, const std::string& /*description*/) {
    return images_->symbolImage(name);
}

ImageRef X11Workspace::emptyImage() { return freedesktop::DesktopWorkspaceImages::emptyImage(); }

ImageRef X11Workspace::imageFromFile(const std::string& path) {
    return freedesktop::DesktopWorkspaceImages::imageFromFile(path);
}

}  // namespace pavlune::platform::x11
