// Running applications, the frontmost one, and the workspace's launch/terminate/activate notices.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Image.h"
#include "platform/Subscription.h"

namespace pavlune::platform {

enum class ActivationPolicy { regular, accessory, prohibited };

// One running application as the workspace reports it. Reading its properties is safe from
// any thread; activate and terminate are called on the main thread.
class RunningApplication {
public:
    virtual ~RunningApplication() = default;
    virtual pid_t processIdentifier() const = 0;
    virtual std::optional<std::string> localizedName() const = 0;
    virtual ImageRef icon() const = 0;  // null when the application has none
    virtual std::optional<std::string> bundlePath() const = 0;
    virtual std::optional<std::string> bundleIdentifier() const = 0;
    virtual ActivationPolicy activationPolicy() const = 0;
    // Seconds since the epoch; absent when unknown.
    virtual std::optional<double> launchDate() const = 0;
    // False for an application of another machine: its identifier names no process here, so it is never
    // probed or signalled as one.
    virtual bool hasLocalProcess() const { return true; }
    // Brings the application to the front (no options); false when the request failed. `eventTime`: the window
    // server's time of the user's input that asked for it, when known.
    virtual bool activate(std::optional<std::uint32_t> eventTime = std::nullopt) = 0;
    // The polite quit request; the application may refuse.
    virtual bool terminate() = 0;
};

using RunningApplicationRef = std::shared_ptr<RunningApplication>;

// windowsDidChange: an application's windows came or went (the application may be missing).
enum class WorkspaceNotice { didLaunch, didTerminate, didActivate, windowsDidChange };

class Workspace {
public:
    virtual ~Workspace() = default;
    virtual std::vector<RunningApplicationRef> runningApplications() = 0;
    virtual RunningApplicationRef frontmostApplication() = 0;
    // The first listed application with this process identifier; null when none. Backends may answer
    // without building every other application's record.
    virtual RunningApplicationRef runningApplication(pid_t pid) {
        for (auto& app : runningApplications())
            if (app && app->processIdentifier() == pid) return app;
        return nullptr;
    }
    // Notices arrive on the main thread; the application may be missing from a notice.
    virtual SubscriptionRef observe(WorkspaceNotice notice,
                                    std::function<void(RunningApplicationRef)> handler) = 0;
    // A named symbol image (e.g. "app.fill"); null when it cannot be made.
    virtual ImageRef symbolImage(const std::string& name, const std::string& description) = 0;
    // An image with no content.
    virtual ImageRef emptyImage() = 0;
    // An image decoded from a file; null when the file is missing or not an image.
    virtual ImageRef imageFromFile(const std::string& path) = 0;
    // Where a project-local Electron executable lives, relative to its project: a path
    // containing this belongs to an Electron application run from a development checkout.
    virtual std::string devElectronMarker() const { return "/node_modules/electron/dist/electron"; }
};

}  // namespace pavlune::platform
