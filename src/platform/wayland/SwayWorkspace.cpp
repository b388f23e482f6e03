// The running applications under sway and their notices, from its IPC tree and window events.
#include "platform/wayland/SwayWorkspace.h"

#include <unistd.h>

#include <set>

#include "platform/BoundedJson.h"
#include "platform/freedesktop/DesktopEntry.h"
#include "platform/wayland/SwayIpc.h"
#include "platform/wayland/SwayIpcMessage.h"

namespace pavlune::platform::wayland {

// Keeps a picture of which applications have windows in sway and which one is active, and delivers
// notices when a fresh reading of the tree differs from it. The constructor fills that picture
// silently; after notices are watched, window events and activation requests update it. Windows
// are grouped by process id, so an application exists here as long as it has a window in the tree.
// Two connections are used, one for requests and one for events. Without both of them there is no
// context, and queries return empty results.
SwayWorkspace::Options SwayWorkspace::Options::fromEnvironment() {
    Options options;
    options.applicationDirs = freedesktop::DesktopFileIndex::defaultApplicationDirs();
    options.iconBaseDirs = freedesktop::DesktopFileIndex::defaultIconBaseDirs();
    options.locales = freedesktop::DesktopEntry::environmentLocales();
    return options;
}

SwayWorkspace::SwayWorkspace(Options options)
    : notices_(std::make_shared<WorkspaceNotices>()),
      images_(std::make_shared<freedesktop::DesktopWorkspaceImages>(nullptr)) {
    const auto socket = options.ipcSocket ? options.ipcSocket : SwayIpc::socketFromEnvironment();
    auto requests = socket ? SwayIpc::connect(*socket) : nullptr;
    events_ = socket ? SwayIpc::connect(*socket) : nullptr;
    // Half a connection is not kept. With events_ empty watchNotices returns false, and with
    // context_ unset the queries return early.
    if (!requests || !events_) {
        events_.reset();
        return;
    }
    auto context = std::make_shared<SwayRunningApplication::Context>();
    context->ipc = std::move(requests);
    context->desktopFiles = std::make_shared<freedesktop::DesktopFileIndex>(options.applicationDirs);
    context->icons =
        std::make_shared<freedesktop::IconThemeLookup>(options.iconBaseDirs, options.iconThemes, options.pixmapDirs);
    context->locales = options.locales;
    context->ownPid = ::getpid();
    // Applications may outlive the workspace: reach it only while its notices exist.
    context->onActivationRequested = [this, alive = std::weak_ptr<WorkspaceNotices>(notices_)](pid_t pid) {
        if (alive.lock()) activationRequested(pid);
    };
    // Replaces the instance made without an icon lookup in the initialiser list, which stays in
    // use when sway cannot be reached.
    images_ = std::make_shared<freedesktop::DesktopWorkspaceImages>(context->icons);
    context_ = std::move(context);
    // Must come after context_ is set, because seeding reads the tree through it.
    seed();
}

SwayWorkspace::~SwayWorkspace() = default;

std::shared_ptr<freedesktop::DesktopFileIndex> SwayWorkspace::desktopFiles() const {
    return context_ ? context_->desktopFiles : nullptr;
}

// When this returns false for want of a connection, onLost has not been stored and will not be
// called.
bool SwayWorkspace::watchNotices(posix::FdEventLoop& loop, std::function<void()> onLost) {
    if (!events_) return false;
    // The notices serve as a sign of life: they are owned by the workspace, so once they are gone
    // the captured pointer is no longer used.
    events_->onEvent = [this, alive = std::weak_ptr<WorkspaceNotices>(notices_)](std::uint32_t type,
                                                                                 const nlohmann::json& event) {
        if (alive.lock()) eventArrived(type, event);
    };
    events_->onClosed = std::move(onLost);
    return events_->subscribe({"window"}, loop);
}

// Needs context_ to be set; callers either test it or run only when the constructor got that far.
std::optional<std::vector<SwayWindow>> SwayWorkspace::windows() const {
    auto tree = context_->ipc->request(SwayIpcMessage::getTree);
    if (!tree) return std::nullopt;
    return SwayTree::windows(*tree);
}

// The windows of each process keep their focus order, which the application's constructor expects.
// New objects are made on every call, so two results for one process are different pointers.
std::map<pid_t, SwayWorkspace::AppPtr> SwayWorkspace::applications(const std::vector<SwayWindow>& windows) const {
    std::map<pid_t, std::vector<SwayWindow>> byPid;
    for (const auto& window : windows) byPid[window.pid].push_back(window);
    std::map<pid_t, AppPtr> apps;
    for (const auto& [pid, mine] : byPid) apps[pid] = std::make_shared<SwayRunningApplication>(context_, pid, mine);
    return apps;
}

std::vector<RunningApplicationRef> SwayWorkspace::runningApplications() {
    std::vector<RunningApplicationRef> result;
    if (!context_) return result;
    context_->desktopFiles->refreshIfChanged();
    auto current = windows();
    if (!current) return result;
    // In focus order of each application's most recent window.
    auto apps = applications(*current);
    // Only the first window of a process adds it to the result: windows of processes 10, 20, 10
    // give 10, then 20.
    std::set<pid_t> listed;
    for (const auto& window : *current) {
        if (listed.insert(window.pid).second) result.push_back(apps[window.pid]);
    }
    return result;
}

// Answered from the remembered state without asking sway, so it is as recent as the last event or
// activation request.
RunningApplicationRef SwayWorkspace::frontmostApplication() {
    if (!context_ || !activePid_) return nullptr;
    auto known = knownApps_.find(*activePid_);
    return known != knownApps_.end() ? known->second : nullptr;
}

// A known application keeps its remembered object. One found only in the fresh tree is returned
// but not stored, so its launch notice is still delivered when the tree change is handled.
RunningApplicationRef SwayWorkspace::runningApplication(pid_t pid) {
    if (!context_) return nullptr;
    if (auto known = knownApps_.find(pid); known != knownApps_.end()) return known->second;
    context_->desktopFiles->refreshIfChanged();
    auto current = windows();
    if (!current) return nullptr;
    auto apps = applications(*current);
    auto found = apps.find(pid);
    return found != apps.end() ? found->second : nullptr;
}

// No notices are sent for what is already running. If sway does not answer, the set stays empty
// and the next successful reading reports every application as launched.
void SwayWorkspace::seed() {
    context_->desktopFiles->refreshIfChanged();
    auto current = windows();
    if (!current) return;
    knownApps_ = applications(*current);
    for (const auto& window : *current) {
        if (window.focused) activePid_ = window.pid;
    }
}

void SwayWorkspace::eventArrived(std::uint32_t type, const nlohmann::json& event) {
    if (type != SwayIpcMessage::windowEvent) return;
    const auto change = BoundedJson::string(event, "change").value_or(std::string());
    // Either change can start or end an application, so the whole tree is read again. The launch
    // and termination notices go out before the general one about windows.
    if (change == "new" || change == "close") {
        treeChanged();
        notices_->deliver(WorkspaceNotice::windowsDidChange, nullptr);
    } else if (change == "focus") {
        auto container = event.find("container");
        if (container == event.end()) return;
        if (auto window = SwayTree::window(*container)) focusChanged(*window);
    }
}

void SwayWorkspace::treeChanged() {
    auto current = windows();
    // No answer means nothing is known, not that everything has quit, so the remembered set is
    // left alone.
    if (!current) return;
    context_->desktopFiles->refreshIfChanged();
    auto now = applications(*current);
    // With 10 and 20 known and 20 and 30 in the tree, 10 is reported terminated and then 30
    // launched, while 20 keeps its object and gets no notice.
    for (auto it = knownApps_.begin(); it != knownApps_.end();) {
        if (now.count(it->first)) {
            ++it;
            continue;
        }
        // Copied before the erase, which destroys the map's entry; the handlers still receive the
        // ended application.
        auto app = it->second;
        const pid_t pid = it->first;
        it = knownApps_.erase(it);
        // Done before the notice, so a handler that asks for the frontmost application does not
        // get the one that has just ended.
        if (activePid_ == pid) activePid_.reset();
        notices_->deliver(WorkspaceNotice::didTerminate, app);
    }
    for (auto& [pid, app] : now) {
        if (knownApps_.count(pid)) continue;
        knownApps_[pid] = app;
        notices_->deliver(WorkspaceNotice::didLaunch, app);
    }
}

void SwayWorkspace::focusChanged(const SwayWindow& window) {
    // A new window can take the focus before its own event has been handled.
    if (!knownApps_.count(window.pid)) treeChanged();
    // Moving between two windows of one application is no activation and delivers nothing.
    if (activePid_ == window.pid) return;
    activePid_ = window.pid;
    auto known = knownApps_.find(window.pid);
    // The application can be null here, when the tree could not be read or no longer holds the
    // process.
    notices_->deliver(WorkspaceNotice::didActivate, known != knownApps_.end() ? known->second : nullptr);
}

void SwayWorkspace::activationRequested(pid_t pid) {
    // Focusing the window that has the focus changes nothing sway reports: the request itself makes the
    // application frontmost.
    if (activePid_ == pid) return;
    // Recorded before sway's own focus event arrives; focusChanged then finds the same process and
    // does not deliver a second activation.
    activePid_ = pid;
    if (!knownApps_.count(pid)) treeChanged();
    auto known = knownApps_.find(pid);
    notices_->deliver(WorkspaceNotice::didActivate, known != knownApps_.end() ? known->second : nullptr);
}

SubscriptionRef SwayWorkspace::observe(WorkspaceNotice notice, std::function<void(RunningApplicationRef)> handler) {
    return notices_->observe(notice, std::move(handler));
}

// The second argument has no effect on the image; the name alone selects it.
ImageRef SwayWorkspace::symbolImage(const std::string& name, const std::string&) { return images_->symbolImage(name); }

ImageRef SwayWorkspace::emptyImage() { return freedesktop::DesktopWorkspaceImages::emptyImage(); }

ImageRef SwayWorkspace::imageFromFile(const std::string& path) {
    return freedesktop::DesktopWorkspaceImages::imageFromFile(path);
}

}  // namespace pavlune::platform::wayland
