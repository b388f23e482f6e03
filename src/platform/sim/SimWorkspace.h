// Scripted running applications, frontmost application and workspace notices.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Scheduler.h"
#include "platform/Workspace.h"

namespace pavlune::platform::sim {

class SimWorkspace;

// One scripted application; tests change its fields freely between steps.
class SimRunningApplication : public RunningApplication {
public:
    SimRunningApplication(pid_t processId, std::optional<std::string> localized)
        : pid(processId), name(std::move(localized)) {}

    pid_t pid;
    std::optional<std::string> name;
    ImageRef image;
    std::optional<std::string> path;
    std::optional<std::string> identifier;
    ActivationPolicy policy = ActivationPolicy::regular;
    std::optional<double> launched;
    // False: the process has exited but the workspace has not noticed yet.
    bool alive = true;
    // False: an application of another machine, whose pid names no process here.
    bool local = true;
    // False: the application refuses the polite quit request.
    bool quitsOnTerminate = true;
    int activations = 0;
    // The event time the latest activation was given.
    std::optional<std::uint32_t> lastActivationTime;
    int terminations = 0;

    pid_t processIdentifier() const override { return pid; }
    std::optional<std::string> localizedName() const override { return name; }
    ImageRef icon() const override { return image; }
    std::optional<std::string> bundlePath() const override { return path; }
    std::optional<std::string> bundleIdentifier() const override { return identifier; }
    ActivationPolicy activationPolicy() const override { return policy; }
    std::optional<double> launchDate() const override { return launched; }
    bool hasLocalProcess() const override { return local; }
    // Recorded; a listed, live application becomes frontmost and its activation is announced.
    bool activate(std::optional<std::uint32_t> eventTime = std::nullopt) override;
    // Recorded; false once its process is gone. Unless it refuses, the application quits and its termination is
    // announced.
    bool terminate() override;

private:
    friend class SimWorkspace;
    std::weak_ptr<SimWorkspace> workspace_;
};

using SimApplicationRef = std::shared_ptr<SimRunningApplication>;

class SimWorkspace : public Workspace, public std::enable_shared_from_this<SimWorkspace> {
public:
    explicit SimWorkspace(std::weak_ptr<Scheduler> scheduler);

    // A regular application with an icon named "<name>.icon" and a launch date derived from the pid;
    // not listed until added or launched.
    SimApplicationRef makeApp(pid_t pid, std::optional<std::string> name,
                              std::optional<std::string> bundleIdentifier = std::nullopt);
    // Lists the application without a notice (it was running before the test began).
    void add(const SimApplicationRef& app);
    // Lists the application and announces its launch.
    void launch(const SimApplicationRef& app);
    // Unlists the application, marks its process gone and announces the termination.
    void quit(pid_t pid);
    // Unlists the application and marks its process gone, without a notice.
    void remove(pid_t pid);
    // Makes the application frontmost and announces the activation.
    void activate(pid_t pid);
    // Changes the frontmost application silently; nothing for none.
    void setFrontmost(std::optional<pid_t> pid) { frontmost_ = pid; }
    // Announces a notice as scripted, also one without an application.
    void notify(WorkspaceNotice notice, RunningApplicationRef app);
    // The listed application with that pid.
    SimApplicationRef app(pid_t pid) const;
    // The listed applications, without counting as a read of the list.
    const std::vector<SimApplicationRef>& listed() const { return apps_; }

    // Symbol images cannot be made while set.
    bool symbolImagesFail = false;
    // How often the list of running applications was read.
    std::size_t listReads = 0;
    // Every path imageFromFile was asked for, in order.
    std::vector<std::string> imageFileRequests;

    std::vector<RunningApplicationRef> runningApplications() override;
    RunningApplicationRef frontmostApplication() override;
    SubscriptionRef observe(WorkspaceNotice notice, std::function<void(RunningApplicationRef)> handler) override;
    ImageRef symbolImage(const std::string& name, const std::string& description) override;
    ImageRef emptyImage() override;
    // Loads a readable regular file that starts with a PNG, ICNS, JPEG or GIF signature.
    ImageRef imageFromFile(const std::string& path) override;

private:
    struct Observers {
        std::uint64_t next = 0;
        std::map<std::uint64_t, std::pair<WorkspaceNotice, std::function<void(RunningApplicationRef)>>> handlers;
    };

    std::weak_ptr<Scheduler> scheduler_;
    std::vector<SimApplicationRef> apps_;
    std::optional<pid_t> frontmost_;
    std::shared_ptr<Observers> observers_ = std::make_shared<Observers>();
};

}  // namespace pavlune::platform::sim
