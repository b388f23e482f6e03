// The running applications of an X11/EWMH desktop and its launch, terminate and activate notices.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/WindowFocusHistory.h"
#include "platform/Workspace.h"
#include "platform/WorkspaceNotices.h"
#include "platform/freedesktop/DesktopWorkspaceImages.h"
#include "platform/posix/FdEventLoop.h"
#include "platform/x11/X11RunningApplication.h"

namespace pavlune::platform::x11 {

// Applications are the processes owning managed windows (_NET_CLIENT_LIST). Queries use a
// connection of their own and are safe from any thread; notices come from a second connection
// whose socket watchNotices() registers with the event loop (or, by hand: when fd() is readable, call
// processPendingEvents() on the main thread, which delivers the notices).
class X11Workspace : public Workspace {
public:
    struct Options {
        std::string display;  // empty: $DISPLAY
        std::vector<std::string> applicationDirs;
        std::vector<std::string> iconBaseDirs;
        std::vector<std::string> iconThemes = {"hicolor"};
        std::vector<std::string> pixmapDirs = {"/usr/share/pixmaps"};
        std::vector<std::string> locales;
        static Options fromEnvironment();
    };

    explicit X11Workspace(Options options = Options::fromEnvironment());
    ~X11Workspace() override;

    // False when the display could not be opened; the workspace then lists nothing.
    bool isConnected() const { return context_ != nullptr; }
    // The desktop files behind identities and names, for other readers of the same files; null when
    // not connected.
    std::shared_ptr<freedesktop::DesktopFileIndex> desktopFiles() const;
    // The notice connection's descriptor; -1 when not connected.
    int fd() const;
    void processPendingEvents();
    // Delivers the notices from the loop for as long as the handle lives; a lost connection is reported
    // once. Nothing when not connected.
    std::unique_ptr<posix::FdEventLoop::Watch> watchNotices(posix::FdEventLoop& loop);
    // Window descriptions made on the query connection so far (each one costs an X-Resource query).
    std::uint64_t windowsDescribed() const;
    // Which process owns each window, as the notices last told; lets other readers of the same display describe
    // only an application's own windows. Null when not connected.
    std::shared_ptr<const X11RunningApplication::WindowOwners> windowOwners() const;
    // The windows that had the focus, most recent first, as the notices told; fed for as long as this lives.
    std::shared_ptr<const WindowFocusHistory> windowFocusHistory() const { return focusHistory_; }

    std::vector<RunningApplicationRef> runningApplications() override;
    // Main thread: the application the notices last made frontmost, without asking the server.
    RunningApplicationRef frontmostApplication() override;
    // Main thread: answered from the applications the notices made known, else by a scan.
    RunningApplicationRef runningApplication(pid_t pid) override;
    SubscriptionRef observe(WorkspaceNotice notice, std::function<void(RunningApplicationRef)> handler) override;
    ImageRef symbolImage(const std::string& name, const std::string& description) override;
    ImageRef emptyImage() override;
    ImageRef imageFromFile(const std::string& path) override;

private:
    using AppPtr = std::shared_ptr<X11RunningApplication>;

    std::vector<AppPtr> applications(const std::vector<X11WindowInfo>& infos) const;
    AppPtr applicationOf(pid_t pid, EwmhConnection::Clock::time_point deadline) const;
    void seed();
    void clientListChanged();
    void activeWindowChanged();
    void activationRequested(pid_t pid, xcb_window_t window, bool takesFocus);
    std::optional<pid_t> ownerOf(std::optional<xcb_window_t> window) const;
    void deliver(WorkspaceNotice notice, const RunningApplicationRef& app);

    std::shared_ptr<X11RunningApplication::Context> context_;
    std::shared_ptr<EwmhConnection> events_;
    std::shared_ptr<WorkspaceNotices> notices_;
    std::shared_ptr<WindowFocusHistory> focusHistory_ = std::make_shared<WindowFocusHistory>();
    std::shared_ptr<freedesktop::DesktopWorkspaceImages> images_;
    // Main thread only: what the notices were last computed from.
    std::map<xcb_window_t, std::optional<pid_t>> knownWindows_;
    std::map<pid_t, AppPtr> knownApps_;
    // The server's active window as last read, and the frontmost application: its owner, or the application
    // last activated without taking the focus.
    std::optional<xcb_window_t> activeWindow_;
    // Any thread: the stand-in icon, made on first use.
    std::optional<pid_t> activePid_;
};

}  // namespace pavlune::platform::x11
