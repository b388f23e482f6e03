// The running applications from wlr-foreign-toplevel: each window's state is taken as a whole at its `done`.
#include "platform/wayland/ForeignToplevelWorkspace.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "platform/freedesktop/DesktopEntry.h"
#include "platform/wayland/WaylandDisplay.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace pavlune::platform::wayland {

// One window as the compositor tells it. Events write the pending fields, and `toplevelDone`
// copies them over together, so grouping never sees a half-told state; `outputs` is the exception
// and changes at once. The struct's address is the listener's data pointer, which is why
// `toplevels_` holds it through a unique_ptr: the vector may grow without moving it.
struct ForeignToplevelWorkspace::Toplevel {
    ForeignToplevelWorkspace* workspace = nullptr;
    zwlr_foreign_toplevel_handle_v1* handle = nullptr;
    // Told so far; taken at `done`.
    std::string pendingAppId;
    std::string pendingTitle;
    bool pendingActivated = false;
    bool pendingMinimized = false;
    // As of the last `done`.
    bool described = false;
    std::string appId;
    std::string title;
    bool activated = false;
    bool minimized = false;
    // Key into `byGroup_`; empty until the first `done`.
    std::string group;
    std::vector<wl_output*> outputs;
    // A value of `focusCount_`, so larger means more recent; 0 means the window has never gained
    // the focus.
    std::uint64_t lastFocus = 0;
    std::uint64_t serial = 0;
};

namespace {

using Toplevel = ForeignToplevelWorkspace::Toplevel;

double now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The entries are positional and must keep the protocol's order: title, app_id, output enter,
// output leave, state, done, closed, parent.
const zwlr_foreign_toplevel_handle_v1_listener toplevelEvents = {
    [](void* data, zwlr_foreign_toplevel_handle_v1*, const char* title) {
        static_cast<Toplevel*>(data)->pendingTitle = title ? title : "";
    },
    [](void* data, zwlr_foreign_toplevel_handle_v1*, const char* appId) {
        static_cast<Toplevel*>(data)->pendingAppId = appId ? appId : "";
    },
    [](void* data, zwlr_foreign_toplevel_handle_v1*, wl_output* output) {
        auto& outputs = static_cast<Toplevel*>(data)->outputs;
        // A repeated enter is ignored, so an output is listed once and in the order of entering,
        // which `frontmostOutput` relies on.
        if (std::find(outputs.begin(), outputs.end(), output) == outputs.end()) outputs.push_back(output);
    },
    [](void* data, zwlr_foreign_toplevel_handle_v1*, wl_output* output) {
        std::erase(static_cast<Toplevel*>(data)->outputs, output);
    },
    [](void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
        auto* toplevel = static_cast<Toplevel*>(data);
        // The event carries the full set of states, so a state that is missing has ended; without
        // this reset a window would stay activated or minimised for good. The array's size is in
        // bytes: 8 bytes hold two states.
        toplevel->pendingActivated = false;
        toplevel->pendingMinimized = false;
        const auto* state = static_cast<const std::uint32_t*>(states->data);
        for (std::size_t i = 0; i < states->size / sizeof(std::uint32_t); ++i) {
            if (state[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED) toplevel->pendingActivated = true;
            if (state[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_MINIMIZED) toplevel->pendingMinimized = true;
        }
    },
    [](void* data, zwlr_foreign_toplevel_handle_v1*) {
        auto* toplevel = static_cast<Toplevel*>(data);
        toplevel->workspace->toplevelDone(*toplevel);
    },
    [](void* data, zwlr_foreign_toplevel_handle_v1*) {
        auto* toplevel = static_cast<Toplevel*>(data);
        // This call frees the window, so `toplevel` must not be used after it.
        toplevel->workspace->toplevelClosed(*toplevel);
    },
    // parent (version 3): a dialog's owner; the window still counts for its application.
    [](void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {},
};

const zwlr_foreign_toplevel_manager_v1_listener managerEvents = {
    [](void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle) {
        static_cast<ForeignToplevelWorkspace*>(data)->toplevelAnnounced(handle);
    },
    [](void*, zwlr_foreign_toplevel_manager_v1*) {},
};

}  // namespace

ForeignToplevelWorkspace::Options ForeignToplevelWorkspace::Options::fromEnvironment() {
    Options options;
    options.applicationDirs = freedesktop::DesktopFileIndex::defaultApplicationDirs();
    options.iconBaseDirs = freedesktop::DesktopFileIndex::defaultIconBaseDirs();
    options.locales = freedesktop::DesktopEntry::environmentLocales();
    return options;
}

std::shared_ptr<ForeignToplevelWorkspace> ForeignToplevelWorkspace::create(std::shared_ptr<WaylandDisplay> display,
                                                                           Options options) {
    if (!display || !display->offersToplevelManager()) return nullptr;
    std::shared_ptr<ForeignToplevelWorkspace> workspace(new ForeignToplevelWorkspace(display, std::move(options)));
    // The listener gets a plain pointer to the workspace, which holds because the destructor
    // destroys the manager proxy before the object is gone.
    workspace->manager_ = display->bindToplevelManager(&managerEvents, workspace.get());
    if (!workspace->manager_) return nullptr;
    // Applications may outlive the workspace: they reach it only while it exists.
    std::weak_ptr<ForeignToplevelWorkspace> weak = workspace;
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

ForeignToplevelWorkspace::ForeignToplevelWorkspace(std::shared_ptr<WaylandDisplay> display, Options options)
    : display_(std::move(display)),
      context_(std::make_shared<freedesktop::DesktopEntryApplication::Context>()),
      notices_(std::make_shared<WorkspaceNotices>()) {
    context_->desktopFiles = std::make_shared<freedesktop::DesktopFileIndex>(options.applicationDirs);
    context_->icons =
        std::make_shared<freedesktop::IconThemeLookup>(options.iconBaseDirs, options.iconThemes, options.pixmapDirs);
    context_->locales = options.locales;
    images_ = std::make_shared<freedesktop::DesktopWorkspaceImages>(context_->icons);
}

// The proxies go first, while the members still exist: their listeners point at the windows and at
// this object. `display_` is released only after this body has run.
ForeignToplevelWorkspace::~ForeignToplevelWorkspace() {
    for (auto& toplevel : toplevels_) zwlr_foreign_toplevel_handle_v1_destroy(toplevel->handle);
    if (manager_) zwlr_foreign_toplevel_manager_v1_destroy(manager_);
}

// The window belongs to no application yet; it counts only from its first `done`. Its serial comes
// from the same counter as the focus order, which makes it unique but not consecutive: if the
// first window gets serial 1 and then the focus, its `lastFocus` is 2 and the next window's serial
// is 3.
void ForeignToplevelWorkspace::toplevelAnnounced(zwlr_foreign_toplevel_handle_v1* handle) {
    auto toplevel = std::make_unique<Toplevel>();
    toplevel->workspace = this;
    toplevel->handle = handle;
    toplevel->serial = ++focusCount_;
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &toplevelEvents, toplevel.get());
    toplevels_.push_back(std::move(toplevel));
}

// The prefixes keep the two kinds of key apart: a window with the app_id "window:3" gets
// "app:window:3", not the key of the nameless window with serial 3. They also mean that a
// described window's group is never empty.
std::string ForeignToplevelWorkspace::groupOf(const Toplevel& toplevel) {
    return toplevel.appId.empty() ? "window:" + std::to_string(toplevel.serial) : "app:" + toplevel.appId;
}

// Takes over the pending state, then regroups the window, then handles a focus gain. Notices are
// only collected on the way and go out after `publish`, so a handler that reads the running
// applications finds the list that matches its notice. They keep the order terminate, launch,
// activate.
void ForeignToplevelWorkspace::toplevelDone(Toplevel& toplevel) {
    const bool wasActivated = toplevel.activated;
    const std::string previousGroup = toplevel.group;
    toplevel.appId = toplevel.pendingAppId;
    toplevel.title = toplevel.pendingTitle;
    toplevel.activated = toplevel.pendingActivated;
    toplevel.minimized = toplevel.pendingMinimized;
    toplevel.group = groupOf(toplevel);
    toplevel.described = true;

    std::vector<std::pair<WorkspaceNotice, RunningApplicationRef>> notices;
    if (toplevel.group != previousGroup) {
        // An app_id told late (or changed) moves the window to the application it names.
        if (!previousGroup.empty()) {
            // This window already carries its new group, so it does not count itself; the old
            // application ends only if no other described window remains in it.
            const bool left = std::none_of(toplevels_.begin(), toplevels_.end(), [&](const auto& other) {
                return other->described && other->group == previousGroup;
            });
            if (auto found = byGroup_.find(previousGroup); left && found != byGroup_.end()) {
                if (frontmost_ == found->second->processIdentifier()) frontmost_.reset();
                notices.emplace_back(WorkspaceNotice::didTerminate, found->second);
                byGroup_.erase(found);
            }
        }
        if (!byGroup_.count(toplevel.group)) {
            context_->desktopFiles->refreshIfChanged();
            // Ids are counted downwards from -1, so they cannot be mistaken for a real process's
            // positive pid, and an ended application's id is not given out again. The title is
            // that of the window which opened the group; later windows with the same app_id join
            // this object.
            auto app = std::make_shared<freedesktop::DesktopEntryApplication>(context_, -(++nextId_), toplevel.appId, toplevel.title,
                                                             now());
            byGroup_[toplevel.group] = app;
            notices.emplace_back(WorkspaceNotice::didLaunch, app);
        }
    }
    // A window losing the focus to our own surface says nothing about the order: only a gain counts.
    if (toplevel.activated && !wasActivated) {
        // Set even if the application is already frontmost: moving between two of its windows
        // changes which one `activate` would pick, but gives no notice.
        toplevel.lastFocus = ++focusCount_;
        // The entry exists: a window's first `done` changes its group from empty to a real key,
        // and the block above then finds or creates the application.
        const auto& app = byGroup_[toplevel.group];
        if (frontmost_ != app->processIdentifier()) {
            frontmost_ = app->processIdentifier();
            notices.emplace_back(WorkspaceNotice::didActivate, app);
        }
    }
    publish();
    for (const auto& [notice, app] : notices) notices_->deliver(notice, app);
}

void ForeignToplevelWorkspace::toplevelClosed(Toplevel& toplevel) {
    // Copied because the erase below frees `toplevel`, and the group is still needed to see
    // whether the application has ended.
    const std::string group = toplevel.group;
    zwlr_foreign_toplevel_handle_v1_destroy(toplevel.handle);
    std::erase_if(toplevels_, [&](const auto& held) { return held.get() == &toplevel; });
    const bool left = std::none_of(toplevels_.begin(), toplevels_.end(),
                                   [&](const auto& other) { return other->described && other->group == group; });
    AppPtr ended;
    // A window closed before its first `done` has an empty group, which is no key of `byGroup_`,
    // so it ends no application and gives no notice.
    if (auto found = byGroup_.find(group); left && found != byGroup_.end()) {
        // This reference keeps the application alive for the notice after it has left the map.
        ended = found->second;
        if (frontmost_ == ended->processIdentifier()) frontmost_.reset();
        byGroup_.erase(found);
    }
    publish();
    if (ended) notices_->deliver(WorkspaceNotice::didTerminate, ended);
}

// Builds the list from main-thread state without the lock and takes `mutex_` only to swap it in
// together with the frontmost application. Must run after each change to `byGroup_`, `frontmost_`
// or a window's `lastFocus`, or other threads keep reading the old order.
void ForeignToplevelWorkspace::publish() {
    // Each application at the place of its most recently focused window; never-focused ones after, oldest first.
    std::vector<std::pair<std::uint64_t, AppPtr>> ranked;
    for (const auto& [group, app] : byGroup_) {
        std::uint64_t focus = 0;
        for (const auto& toplevel : toplevels_) {
            if (toplevel->described && toplevel->group == group) focus = std::max(focus, toplevel->lastFocus);
        }
        ranked.emplace_back(focus, app);
    }
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first > b.first;
        // Ids fall as applications appear, so the larger one is the older. With focus values 0, 7
        // and 0 for ids -1, -2 and -3, the order is -2, -1, -3.
        return a.second->processIdentifier() > b.second->processIdentifier();
    });
    std::vector<RunningApplicationRef> list;
    for (auto& [focus, app] : ranked) list.push_back(app);
    std::lock_guard lock(mutex_);
    published_ = std::move(list);
    publishedFrontmost_ = frontmost_ ? applicationOf(*frontmost_) : nullptr;
}

ForeignToplevelWorkspace::AppPtr ForeignToplevelWorkspace::applicationOf(pid_t id) const {
    for (const auto& [group, app] : byGroup_) {
        if (app->processIdentifier() == id) return app;
    }
    return nullptr;
}

// The pointers are borrowed from `toplevels_` and hold only until a window is closed, so use them
// at once and do not store them. Windows that never had the focus tie at 0 and keep the order in
// which they were announced.
std::vector<Toplevel*> ForeignToplevelWorkspace::windowsOf(pid_t id) const {
    const auto app = applicationOf(id);
    std::vector<Toplevel*> windows;
    if (!app) return windows;
    for (const auto& toplevel : toplevels_) {
        const auto group = byGroup_.find(toplevel->group);
        if (toplevel->described && group != byGroup_.end() && group->second == app) windows.push_back(toplevel.get());
    }
    std::stable_sort(windows.begin(), windows.end(), [](const Toplevel* a, const Toplevel* b) {
        return a->lastFocus > b->lastFocus;
    });
    return windows;
}

// True means that the request was sent, not that the focus moved. Nothing is changed here:
// `frontmost_` and the notice follow when the compositor reports the window as activated in a
// later `done`.
bool ForeignToplevelWorkspace::activate(pid_t id) {
    const auto windows = windowsOf(id);
    if (windows.empty() || !display_->seat()) return false;
    // The most recent window in sight; when every one is minimised, the most recent comes back.
    auto target = std::find_if(windows.begin(), windows.end(), [](const Toplevel* w) { return !w->minimized; });
    Toplevel* window = target != windows.end() ? *target : windows.front();
    if (window->minimized) zwlr_foreign_toplevel_handle_v1_unset_minimized(window->handle);
    zwlr_foreign_toplevel_handle_v1_activate(window->handle, display_->seat());
    display_->flush();
    return true;
}

// Asks each window to close and returns whether there was one to ask. The application stays listed
// until `toplevelClosed` has seen its last window go, so one that keeps a window open remains.
bool ForeignToplevelWorkspace::close(pid_t id) {
    const auto windows = windowsOf(id);
    for (auto* window : windows) zwlr_foreign_toplevel_handle_v1_close(window->handle);
    display_->flush();
    return !windows.empty();
}

wl_output* ForeignToplevelWorkspace::frontmostOutput() const {
    if (!frontmost_) return nullptr;
    const auto windows = windowsOf(*frontmost_);
    // For a window that spans several outputs this is the one it entered first among those it is
    // still on.
    return windows.empty() || windows.front()->outputs.empty() ? nullptr : windows.front()->outputs.front();
}

std::vector<RunningApplicationRef> ForeignToplevelWorkspace::runningApplications() {
    std::lock_guard lock(mutex_);
    return published_;
}

RunningApplicationRef ForeignToplevelWorkspace::frontmostApplication() {
    std::lock_guard lock(mutex_);
    return publishedFrontmost_;
}

SubscriptionRef ForeignToplevelWorkspace::observe(WorkspaceNotice notice,
                                                  std::function<void(RunningApplicationRef)> handler) {
    return notices_->observe(notice, std::move(handler));
}

ImageRef ForeignToplevelWorkspace::symbolImage(const std::string& name, const std::string&) {
    return images_->symbolImage(name);
}

ImageRef ForeignToplevelWorkspace::emptyImage() { return freedesktop::DesktopWorkspaceImages::emptyImage(); }

ImageRef ForeignToplevelWorkspace::imageFromFile(const std::string& path) {
    return freedesktop::DesktopWorkspaceImages::imageFromFile(path);
}

}  // namespace pavlune::platform::wayland
