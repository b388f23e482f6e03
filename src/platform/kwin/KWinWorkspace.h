// The running applications as Pavlune's KWin script reports them: windows grouped by process, in the order they
// last had the focus, with the launch, terminate and activate notices that follow from one report to the next.
// Activation and closing go back to the script as commands.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Workspace.h"
#include "platform/WorkspaceNotices.h"
#include "platform/freedesktop/DesktopEntryApplication.h"
#include "platform/freedesktop/DesktopWorkspaceImages.h"

namespace pavlune::platform::kwin {

class KWinWorkspace : public Workspace, public std::enable_shared_from_this<KWinWorkspace> {
public:
    struct Options {
        std::vector<std::string> applicationDirs;
        std::vector<std::string> iconBaseDirs;
        std::vector<std::string> iconThemes = {"hicolor"};
        std::vector<std::string> pixmapDirs = {"/usr/share/pixmaps"};
        std::vector<std::string> locales;
        // Hands the script a command ("activate <id>", "close <id>"); main thread.
        std::function<void(const std::string&)> sendCommand;
        static Options fromEnvironment();
    };

    static std::shared_ptr<KWinWorkspace> create(Options options);

    std::shared_ptr<freedesktop::DesktopFileIndex> desktopFiles() const { return context_->desktopFiles; }
    // The script's report; main thread. A report that is not one (bad JSON, no window list) changes nothing and
    // returns false.
    bool reported(const std::string& json);

    // Any thread.
    std::vector<RunningApplicationRef> runningApplications() override;
    RunningApplicationRef frontmostApplication() override;
    SubscriptionRef observe(WorkspaceNotice notice, std::function<void(RunningApplicationRef)> handler) override;
    ImageRef symbolImage(const std::string& name, const std::string& description) override;
    ImageRef emptyImage() override;
    ImageRef imageFromFile(const std::string& path) override;

private:
    explicit KWinWorkspace(Options options);
    using AppPtr = std::shared_ptr<freedesktop::DesktopEntryApplication>;
    struct Window {
        pid_t pid = 0;
        std::string identity;  // the desktop file KWin names, else the resource class
        std::string caption;
        bool minimized = false;
        std::string group;
        std::uint64_t lastFocus = 0;
    };
    AppPtr applicationOf(pid_t id) const;
    // The windows of application `id`, ids with the most recently focused first.
    std::vector<std::string> windowsOf(pid_t id) const;
    bool activate(pid_t id);
    bool close(pid_t id);
    void publish();

    Options options_;
    std::shared_ptr<freedesktop::DesktopEntryApplication::Context> context_;
    std::shared_ptr<WorkspaceNotices> notices_;
    std::shared_ptr<freedesktop::DesktopWorkspaceImages> images_;
    // Main thread only.
    std::map<std::string, Window> windows_;
    std::map<std::string, AppPtr> byGroup_;
    // The order the applications were first seen in, for those no window of which has had the focus.
    std::map<std::string, std::uint64_t> seen_;
    std::uint64_t seenCount_ = 0;
    std::uint64_t focusCount_ = 0;
    pid_t nextId_ = 0;
    std::optional<pid_t> frontmost_;
    std::string activeWindow_;
    // The list other threads read.
    mutable std::mutex mutex_;
    std::vector<RunningApplicationRef> published_;
    RunningApplicationRef publishedFrontmost_;
};

}  // namespace pavlune::platform::kwin
