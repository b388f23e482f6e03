// Scripted windows for the window restorer.
#include "platform/sim/SimWindowService.h"

#include <algorithm>

namespace pavlune::platform::sim {

// Plays the windows of scripted applications and logs the changes asked of them. The service and
// its windows share one mutex and one call list, so calls on different windows land in a single
// order, and a window can still record after the service is gone. The mutex is not recursive, so
// record() must not be called with it held.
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

bool SimWindow::activate(std::optional<std::uint32_t> /*eventTime*/) {
    record("activate()");
    // Activation also restores the window, with no setMinimized entry in the log. A refused
    // activation is logged but leaves the state alone.
    if (answers) minimized = false;
    return answers;
}

bool SimWindow::close() {
    record("close()");
    // The window stays in its application's list even when the answer is true; removeWindow()
    // takes it out.
    return answers;
}

std::shared_ptr<SimWindow> SimWindowService::addWindow(pid_t pid, const std::string& name,
                                                       std::optional<std::string> subrole,
                                                       std::optional<bool> minimized) {
    std::lock_guard lock(*mutex_);
    // Ids start at 1 and run across all applications without reuse, so an id alone names a window.
    auto window = std::make_shared<SimWindow>(nextId_++, name, std::move(subrole), minimized, calls_, mutex_);
    windows_[pid].push_back(window);
    return window;
}

void SimWindowService::removeWindow(pid_t pid, std::uint64_t id) {
    std::lock_guard lock(*mutex_);
    auto& list = windows_[pid];
    list.erase(std::remove_if(list.begin(), list.end(), [id](const auto& window) { return window->id == id; }),
               list.end());
}

void SimWindowService::setPicture(std::uint64_t id, ImageRef picture) {
    std::lock_guard lock(*mutex_);
    pictures_[id] = std::move(picture);
}

std::vector<std::uint64_t> SimWindowService::picturesAsked() const {
    std::lock_guard lock(*mutex_);
    return picturesAsked_;
}

ImageRef SimWindowService::pictureOf(std::uint64_t window, int /*maxWidth*/, int /*maxHeight*/) {
    std::lock_guard lock(*mutex_);
    // Noted before the lookup, so windows without a picture are listed too.
    picturesAsked_.push_back(window);
    auto found = pictures_.find(window);
    return found == pictures_.end() ? nullptr : found->second;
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
    // Noted before the unreadable check, so failed reads leave their timeout as well.
    timeouts_.push_back(timeoutSeconds);
    // Nothing means the list could not be read; an application without windows gives an empty list
    // instead.
    if (unreadable_[pid]) return std::nullopt;
    std::vector<std::shared_ptr<AppWindow>> result;
    // The pointers lead to the scripted windows themselves, so changes made through them show in
    // the next read.
    if (auto found = windows_.find(pid); found != windows_.end()) result.assign(found->second.begin(), found->second.end());
    return result;
}

}  // namespace pavlune::platform::sim
