// The running applications under sway, from its IPC tree, and the launch, terminate and activate notices from
// its window events.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Workspace.h"
#include "platform/WorkspaceNotices.h"
#include "platform/freedesktop/DesktopWorkspaceImages.h"
#include "platform/posix/FdEventLoop.h"
#include "platform/wayland/SwayRunningApplication.h"

namespace pavlune::platform::wayland {

class SwayIpc;

class SwayWorkspace : public Workspace {
public:
    struct Options {
        // sway's IPC socket; $SWAYSOCK when unset.
        std::optional<std::string> ipcSocket;
        std::vector<std::string> applicationDirs;
        std::vector<std::string> iconBaseDirs;
        std::vector<std::string> iconThemes = {"hicolor"};
        std::vector<std::string> pixmapDirs = {"/usr/share/pixmaps"};
        std::vector<std::string> locales;
        static Options fromEnvironment();
    };

    explicit SwayWorkspace(Options options = Options::fromEnvironment());
    ~SwayWorkspace() override;

    // False when sway's IPC socket cannot be reached; the workspace then lists nothing.
    bool isConnected() const { return context_ != nullptr; }
    std::shared_ptr<freedesktop::DesktopFileIndex> desktopFiles() const;
    // The IPC connection its applications are asked through (main thread only); null when not connected.
    std::shared_ptr<SwayIpc> ipc() const { return context_ ? context_->ipc : nullptr; }
    // Delivers the notices from the loop from now on; false when not connected. `onLost`: sway went away.
    bool watchNotices(posix::FdEventLoop& loop, std::function<void()> onLost = {});

    std::vector<RunningApplicationRef> runningApplications() override;
    // Main thread: the application the notices last made frontmost.
    RunningApplicationRef frontmostApplication() override;
    RunningApplicationRef runningApplication(pid_t pid) override;
    SubscriptionRef observe(WorkspaceNotice notice, std::function<void(RunningApplicationRef)> handler) override;
    ImageRef symbolImage(const std::string& name, const std::string& description) override;
    ImageRef emptyImage() override;
    ImageRef imageFromFile(const std::string& path) override;

private:
    using AppPtr = std::shared_ptr<SwayRunningApplication>;

    std::optional<std::vector<SwayWindow>> windows() const;
    std::map<pid_t, AppPtr> applications(const std::vector<SwayWindow>& windows) const;
    void seed();
    void eventArrived(std::uint32_t type, const nlohmann::json& event);
    void treeChanged();
    void focusChanged(const SwayWindow& window);
    void activationRequested(pid_t pid);

    std::shared_ptr<SwayRunningApplication::Context> context_;
    std::shared_ptr<SwayIpc> events_;
    std::shared_ptr<WorkspaceNotices> notices_;
    std::shared_ptr<freedesktop::DesktopWorkspaceImages> images_;
    // Main thread only: what the notices were last computed from.
    std::map<pid_t, AppPtr> knownApps_;
    std::optional<pid_t> activePid_;
};

}  // namespace pavlune::platform::wayland
