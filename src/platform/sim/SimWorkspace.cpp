// Scripted workspace: applications in a list, notices delivered through the main queue.
#include "platform/sim/SimWorkspace.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <string_view>
#include <system_error>
#include <filesystem>

#include "platform/sim/SimImage.h"

namespace pavlune::platform::sim {

// Holds the running applications and the frontmost pid, and tells observers about launches, quits
// and activations. The state changes at once, but handlers run later in a task posted to the
// scheduler, so a test must run the scheduler before it sees a notice. Applications reach the
// workspace through a weak pointer, and comparing app(pid) with this keeps an old object from
// acting on another application that has the same pid.
bool SimRunningApplication::activate(std::optional<std::uint32_t> eventTime) {
    ++activations;
    lastActivationTime = eventTime;
    auto workspace = workspace_.lock();
    if (!workspace || !alive || workspace->app(pid).get() != this) return false;
    workspace->activate(pid);
    return true;
}

bool SimRunningApplication::terminate() {
    ++terminations;
    if (!alive) return false;  // nothing left to ask
    auto workspace = workspace_.lock();
    if (quitsOnTerminate && workspace && workspace->app(pid).get() == this) workspace->quit(pid);
    // Means the request was delivered, not that the application quit: with quitsOnTerminate off it
    // stays alive.
    return true;
}

SimWorkspace::SimWorkspace(std::weak_ptr<Scheduler> scheduler) : scheduler_(std::move(scheduler)) {}

SimApplicationRef SimWorkspace::makeApp(pid_t pid, std::optional<std::string> name,
                                        std::optional<std::string> bundleIdentifier) {
    auto app = std::make_shared<SimRunningApplication>(pid, name);
    app->image = SimImage::named(name.value_or("unnamed") + ".icon");
    app->identifier = std::move(bundleIdentifier);
    app->path = "/usr/bin/" + name.value_or("unnamed");
    // The pid is added so that applications differ in launch time: pid 42 gives 1700000042.
    app->launched = 1'700'000'000.0 + pid;
    // Empty unless a shared_ptr owns the workspace. The application is not in the list yet; add()
    // or launch() puts it there.
    app->workspace_ = weak_from_this();
    return app;
}

void SimWorkspace::add(const SimApplicationRef& app) {
    app->workspace_ = weak_from_this();
    app->alive = true;
    // No notice is sent, as for an application that was running before anyone watched; launch()
    // adds the notice.
    apps_.push_back(app);
}

void SimWorkspace::launch(const SimApplicationRef& app) {
    add(app);
    notify(WorkspaceNotice::didLaunch, app);
}

void SimWorkspace::quit(pid_t pid) {
    auto app = this->app(pid);
    if (!app) return;
    remove(pid);
    // The local reference keeps the application for the handlers, who find it already out of the
    // list and with alive false.
    notify(WorkspaceNotice::didTerminate, app);
}

void SimWorkspace::remove(pid_t pid) {
    auto found = std::find_if(apps_.begin(), apps_.end(), [pid](const auto& app) { return app->pid == pid; });
    if (found == apps_.end()) return;
    (*found)->alive = false;
    apps_.erase(found);
    // No other application takes its place, so nothing is frontmost until the next activate().
    if (frontmost_ == pid) frontmost_.reset();
}

void SimWorkspace::activate(pid_t pid) {
    auto target = app(pid);
    if (!target) return;
    frontmost_ = pid;
    // Sent even if the application was already frontmost.
    notify(WorkspaceNotice::didActivate, target);
}

void SimWorkspace::notify(WorkspaceNotice notice, RunningApplicationRef app) {
    auto scheduler = scheduler_.lock();
    if (!scheduler) return;
    // Held weakly so that a notice still queued when the workspace goes away does nothing.
    std::weak_ptr<Observers> weak = observers_;
    scheduler->post([weak, notice, app] {
        auto observers = weak.lock();
        if (!observers) return;
        // Ids are collected first because a handler may add or remove subscriptions, which would
        // upset a loop over the map. A handler added during delivery does not get this notice.
        std::vector<std::uint64_t> ids;
        for (const auto& [id, entry] : observers->handlers) {
            if (entry.first == notice) ids.push_back(id);
        }
        for (auto id : ids) {
            // A handler may unsubscribe another one while the notice is being delivered.
            auto found = observers->handlers.find(id);
            if (found == observers->handlers.end()) continue;
            // A copy, so a handler that ends its own subscription does not destroy the function it
            // is running in.
            auto handler = found->second.second;
            handler(app);
        }
    });
}

SimApplicationRef SimWorkspace::app(pid_t pid) const {
    for (const auto& app : apps_) {
        // The first match wins, so if a pid was added twice the earlier application answers.
        if (app->pid == pid) return app;
    }
    return nullptr;
}

std::vector<RunningApplicationRef> SimWorkspace::runningApplications() {
    ++listReads;
    return {apps_.begin(), apps_.end()};
}

RunningApplicationRef SimWorkspace::frontmostApplication() {
    return frontmost_ ? app(*frontmost_) : nullptr;
}

SubscriptionRef SimWorkspace::observe(WorkspaceNotice notice, std::function<void(RunningApplicationRef)> handler) {
    // Ids are not reused, so ending an old subscription cannot remove a newer handler.
    const auto id = observers_->next++;
    observers_->handlers.emplace(id, std::make_pair(notice, std::move(handler)));
    std::weak_ptr<Observers> weak = observers_;
    return std::make_unique<Subscription>([weak, id] {
        if (auto observers = weak.lock()) observers->handlers.erase(id);
    });
}

ImageRef SimWorkspace::symbolImage(const std::string& name, const std::string&) {
    if (symbolImagesFail) return nullptr;
    return SimImage::named("symbol:" + name);
}

ImageRef SimWorkspace::emptyImage() { return SimImage::empty(); }

ImageRef SimWorkspace::imageFromFile(const std::string& path) {
    // Noted before any check, so requests for missing files show up too.
    imageFileRequests.push_back(path);
    std::error_code error;
    // With the error code a missing or unreadable path gives false and does not throw.
    if (!std::filesystem::is_regular_file(path, error)) return nullptr;
    std::ifstream file(path, std::ios::binary);
    std::array<char, 8> head{};
    file.read(head.data(), head.size());
    // Cut to the bytes really read: a 3-byte file gives a view of 3, which can match only the
    // 3-byte signature.
    const std::string_view bytes(head.data(), static_cast<std::size_t>(file.gcount()));
    static constexpr std::array<std::string_view, 4> signatures = {
        std::string_view("\x89PNG\r\n\x1a\n", 8), "icns", "\xFF\xD8\xFF", "GIF8"};
    for (auto signature : signatures) {
        // Only the leading bytes are compared, so a file cut short after its signature still
        // counts as an image.
        if (bytes.substr(0, signature.size()) == signature) return SimImage::named("file:" + path);
    }
    return nullptr;
}

}  // namespace pavlune::platform::sim
