// Scripted windows for the window restorer.
#include "platform/sim/SimWindowService.h"

namespace pavlune::platform::sim {

void SimWindow::record(const std::string& call) {
    std::lock_guard lock(*mutex_);
    calls_->push_back(name + "." + call);
}

void SimWindow::setMinimized(bool value) {
    minimized = value;
    record(std::string("setMinimized(") + (value ? "true" : "false") + ")");
}

void SimWindow::setMain(bool value) {
    isMain = value;
    record(std::string("setMain(") + (value ? "true" : "false") + ")");
}

void SimWindow::raise() { record("raise()"); }

std::shared_ptr<SimWindow> SimWindowService::addWindow(pid_t pid, const std::string& name,
                                                       std::optional<std::string> subrole,
                                                       std::optional<bool> minimized) {
    auto window = std::make_shared<SimWindow>(name, std::move(subrole), minimized, calls_, mutex_);
    std::lock_guard lock(*mutex_);
    windows_[pid].push_back(window);
    return window;
}

std::vector<std::string> SimWindowService::calls() const {
    std::lock_guard lock(*mutex_);
    return *calls_;
}

std::vector<double> SimWindowService::timeouts() const {
    std::lock_guard lock(*mutex_);
    return timeouts_;
}

std::optional<std::vector<std::shared_ptr<AppWindow>>> SimWindowService::windowsOf(pid_t pid, double timeoutSeconds) {
    std::lock_guard lock(*mutex_);
    timeouts_.push_back(timeoutSeconds);
    if (unreadable_[pid]) return std::nullopt;
    std::vector<std::shared_ptr<AppWindow>> result;
    if (auto found = windows_.find(pid); found != windows_.end()) result.assign(found->second.begin(), found->second.end());
    return result;
}

}  // namespace pavlune::platform::sim
