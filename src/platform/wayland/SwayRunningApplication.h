// One application under sway: a process and its windows in sway's tree, named and drawn from its desktop entry,
// activated and quit through sway's IPC by container.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Workspace.h"
#include "platform/freedesktop/DesktopFileIndex.h"
#include "platform/freedesktop/IconThemeLookup.h"
#include "platform/wayland/SwayTree.h"

namespace pavlune::platform::wayland {

class SwayIpc;

class SwayRunningApplication : public RunningApplication {
public:
    // What every application of one workspace shares.
    struct Context {
        std::shared_ptr<SwayIpc> ipc;
        std::shared_ptr<freedesktop::DesktopFileIndex> desktopFiles;
        std::shared_ptr<freedesktop::IconThemeLookup> icons;
        std::vector<std::string> locales;
        pid_t ownPid = 0;
        // Main thread: a window of application `pid` was asked to take the focus.
        std::function<void(pid_t pid)> onActivationRequested;
    };

    // `windows`: this pid's windows, most recently focused first.
    SwayRunningApplication(std::shared_ptr<const Context> context, pid_t pid, const std::vector<SwayWindow>& windows);

    pid_t processIdentifier() const override { return pid_; }
    std::optional<std::string> localizedName() const override { return name_; }
    ImageRef icon() const override;
    std::optional<std::string> bundlePath() const override { return bundlePath_; }
    std::optional<std::string> bundleIdentifier() const override { return bundleIdentifier_; }
    ActivationPolicy activationPolicy() const override { return policy_; }
    std::optional<double> launchDate() const override { return launchDate_; }
    // Focuses its most recently focused window (brought out of the scratchpad when it is there).
    bool activate(std::optional<std::uint32_t> eventTime = std::nullopt) override;
    // Asks each of its windows to close, as their close buttons would.
    bool terminate() override;

    // This pid's windows in the tree now, most recently focused first; nothing when sway does not answer.
    std::optional<std::vector<SwayWindow>> currentWindows() const;

private:
    std::shared_ptr<const Context> context_;
    pid_t pid_;
    std::optional<std::string> name_;
    std::optional<std::string> iconName_;
    std::optional<std::string> bundlePath_;
    std::optional<std::string> bundleIdentifier_;
    std::optional<double> launchDate_;
    ActivationPolicy policy_ = ActivationPolicy::regular;
    mutable std::mutex iconMutex_;
    mutable bool iconLoaded_ = false;
    mutable ImageRef icon_;
};

}  // namespace pavlune::platform::wayland
