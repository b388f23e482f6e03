// Listing an application's windows from _NET_CLIENT_LIST_STACKING within a time limit.
#include "platform/x11/X11WindowService.h"

#include "platform/x11/X11AppWindow.h"

namespace pavlune::platform::x11 {

std::shared_ptr<X11ClientScanner> X11WindowService::scanner() {
    std::lock_guard lock(mutex_);
    if (!scanner_ || scanner_->connection()->hasError()) {
        auto connection = EwmhConnection::open(display_);
        scanner_ = connection ? std::make_shared<X11ClientScanner>(std::move(connection)) : nullptr;
    }
    return scanner_;
}

std::uint64_t X11WindowService::windowsDescribed() {
    std::lock_guard lock(mutex_);
    return scanner_ ? scanner_->windowsDescribed() : 0;
}

std::optional<std::vector<std::shared_ptr<AppWindow>>> X11WindowService::windowsOf(pid_t pid, double timeoutSeconds) {
    auto deadline = EwmhConnection::deadlineIn(timeoutSeconds);
    auto scanner = this->scanner();
    if (!scanner) return std::nullopt;
    auto stacking = scanner->clientList(true, deadline);
    if (!stacking) return std::nullopt;
    // Right after an activation the window manager is at work on the same server: ask it as little as possible.
    auto infos = scanner->describe(owners_ ? owners_->candidates(*stacking, pid) : *stacking, deadline);
    if (EwmhConnection::Clock::now() > deadline) return std::nullopt;
    std::vector<std::shared_ptr<AppWindow>> windows;
    for (auto it = infos.rbegin(); it != infos.rend(); ++it) {
        if (it->pid == pid) windows.push_back(std::make_shared<X11AppWindow>(scanner->connection(), *it));
    }
    return windows;
}

}  // namespace pavlune::platform::x11
