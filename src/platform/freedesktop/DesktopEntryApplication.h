// One application known by its windows: the windows sharing an identity (a Wayland app_id, a resource class),
// named and drawn from the desktop entry that identity names. Where the compositor tells no process
// (wlr-foreign-toplevel), the identifier is a number of the workspace's own, never a pid of this machine.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Workspace.h"
#include "platform/freedesktop/DesktopFileIndex.h"
#include "platform/freedesktop/IconThemeLookup.h"

namespace pavlune::platform::freedesktop {

class DesktopEntryApplication : public RunningApplication {
public:
    // What every application of one workspace shares.
    struct Context {
        std::shared_ptr<freedesktop::DesktopFileIndex> desktopFiles;
        std::shared_ptr<freedesktop::IconThemeLookup> icons;
        std::vector<std::string> locales;
        // Main thread: brings the application's most recent window to the front; false when it has none.
        std::function<bool(pid_t id)> activate;
        // Main thread: asks each of its windows to close; false when it has none.
        std::function<bool(pid_t id)> close;
    };

    // `appId` as its windows tell it; `title` names an application without a desktop entry or an app_id.
    // `localProcess`: `id` is the pid of a process of this machine.
    DesktopEntryApplication(std::shared_ptr<const Context> context, pid_t id, const std::string& appId,
                            const std::string& title, double launchDate, bool localProcess = false);

    pid_t processIdentifier() const override { return id_; }
    std::optional<std::string> localizedName() const override { return name_; }
    ImageRef icon() const override;
    std::optional<std::string> bundlePath() const override { return std::nullopt; }
    std::optional<std::string> bundleIdentifier() const override { return bundleIdentifier_; }
    ActivationPolicy activationPolicy() const override { return ActivationPolicy::regular; }
    std::optional<double> launchDate() const override { return launchDate_; }
    bool hasLocalProcess() const override { return localProcess_; }
    bool activate(std::optional<std::uint32_t> eventTime = std::nullopt) override;
    bool terminate() override;

    const std::string& appId() const { return appId_; }

private:
    std::shared_ptr<const Context> context_;
    pid_t id_;
    std::string appId_;
    std::optional<std::string> name_;
    std::optional<std::string> iconName_;
    std::optional<std::string> bundleIdentifier_;
    double launchDate_;
    bool localProcess_;
    mutable std::mutex iconMutex_;
    mutable bool iconLoaded_ = false;
    mutable ImageRef icon_;
};

}  // namespace pavlune::platform::freedesktop
