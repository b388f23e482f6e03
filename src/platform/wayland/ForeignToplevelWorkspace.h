// The running applications where the compositor tells its windows through wlr-foreign-toplevel (most wlroots
// compositors): windows grouped by app_id, in the order they last had the focus, and the launch, terminate and
// activate notices from their events, on the process's own Wayland connection.
#pragma once

#include <sys/types.h>
#include <wayland-client.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Workspace.h"
#include "platform/WorkspaceNotices.h"
#include "platform/freedesktop/DesktopWorkspaceImages.h"
#include "platform/freedesktop/DesktopEntryApplication.h"

struct zwlr_foreign_toplevel_handle_v1;
struct zwlr_foreign_toplevel_manager_v1;

namespace pavlune::platform::wayland {

class WaylandDisplay;

class ForeignToplevelWorkspace : public Workspace, public std::enable_shared_from_this<ForeignToplevelWorkspace> {
public:
    struct Options {
        std::vector<std::string> applicationDirs;
        std::vector<std::string> iconBaseDirs;
        std::vector<std::string> iconThemes = {"hicolor"};
        std::vector<std::string> pixmapDirs = {"/usr/share/pixmaps"};
        std::vector<std::string> locales;
        static Options fromEnvironment();
    };

    // Nothing when the compositor offers no foreign-toplevel manager. The windows are known after the next
    // round trip.
    static std::shared_ptr<ForeignToplevelWorkspace> create(std::shared_ptr<WaylandDisplay> display,
                                                            Options options = Options::fromEnvironment());
    ~ForeignToplevelWorkspace() override;

    std::shared_ptr<freedesktop::DesktopFileIndex> desktopFiles() const { return context_->desktopFiles; }
    // The output the frontmost application's window is on; nothing when that is not known.
    wl_output* frontmostOutput() const;

    // Any thread: the applications, the most recently focused first.
    std::vector<RunningApplicationRef> runningApplications() override;
    RunningApplicationRef frontmostApplication() override;
    SubscriptionRef observe(WorkspaceNotice notice, std::function<void(RunningApplicationRef)> handler) override;
    ImageRef symbolImage(const std::string& name, const std::string& description) override;
    ImageRef emptyImage() override;
    ImageRef imageFromFile(const std::string& path) override;

    // A window's events, for the listener tables.
    struct Toplevel;
    void toplevelAnnounced(zwlr_foreign_toplevel_handle_v1* handle);
    void toplevelDone(Toplevel& toplevel);
    void toplevelClosed(Toplevel& toplevel);

private:
    explicit ForeignToplevelWorkspace(std::shared_ptr<WaylandDisplay> display, Options options);
    using AppPtr = std::shared_ptr<freedesktop::DesktopEntryApplication>;
    // The application a window belongs to: its app_id, or the window alone when it has none.
    static std::string groupOf(const Toplevel& toplevel);
    AppPtr applicationOf(pid_t id) const;
    bool activate(pid_t id);
    bool close(pid_t id);
    // The windows of application `id`, the most recently focused first.
    std::vector<Toplevel*> windowsOf(pid_t id) const;
    void publish();

    std::shared_ptr<WaylandDisplay> display_;
    zwlr_foreign_toplevel_manager_v1* manager_ = nullptr;
    std::shared_ptr<freedesktop::DesktopEntryApplication::Context> context_;
    std::shared_ptr<WorkspaceNotices> notices_;
    std::shared_ptr<freedesktop::DesktopWorkspaceImages> images_;
    // Main thread only.
    std::vector<std::unique_ptr<Toplevel>> toplevels_;
    std::map<std::string, AppPtr> byGroup_;
    std::uint64_t focusCount_ = 0;
    pid_t nextId_ = 0;
    std::optional<pid_t> frontmost_;
    // The list other threads read.
    mutable std::mutex mutex_;
    std::vector<RunningApplicationRef> published_;
    RunningApplicationRef publishedFrontmost_;
};

}  // namespace pavlune::platform::wayland
