// Identity, icon, activation and polite quit of one application under sway.
#include "platform/wayland/SwayRunningApplication.h"

#include "platform/freedesktop/DesktopImage.h"
#include "platform/posix/LinuxProcessTable.h"
#include "platform/wayland/SwayIpc.h"
#include "platform/wayland/SwayIpcMessage.h"

namespace pavlune::platform::wayland {

SwayRunningApplication::SwayRunningApplication(std::shared_ptr<const Context> context, pid_t pid,
                                               const std::vector<SwayWindow>& windows)
    : context_(std::move(context)), pid_(pid) {
    freedesktop::DesktopFileIndex::AppRef desktop;
    for (const auto& w : windows) {
        // A Wayland client's app_id names its desktop file (or its StartupWMClass), as WM_CLASS does for X.
        freedesktop::DesktopFileIndex::WindowIdentity identity;
        identity.wmInstance = w.xwayland ? w.xInstance : w.appId;
        identity.wmClass = w.xwayland ? w.xClass : w.appId;
        if (!w.xwayland && !w.appId.empty()) identity.gtkApplicationId = w.appId;
        if (context_->desktopFiles) desktop = context_->desktopFiles->match(identity);
        if (desktop) break;
    }
    if (desktop) {
        bundleIdentifier_ = desktop->id;
        name_ = desktop->entry.name(context_->locales);
        iconName_ = desktop->entry.icon();
    }
    for (const auto& w : windows) {
        const std::string& own = w.xwayland ? w.xClass : w.appId;
        if (own.empty()) continue;
        if (!name_) name_ = own;
        // Applications without a desktop file often name their icon as they name themselves.
        if (!iconName_ && own.front() != '/') iconName_ = own;
        break;
    }
    // This process never counts as a regular application of its own workspace.
    policy_ = pid_ != context_->ownPid ? ActivationPolicy::regular : ActivationPolicy::accessory;
    launchDate_ = posix::LinuxProcessTable::launchDate(pid_);
    bundlePath_ = posix::LinuxProcessTable().executablePath(pid_);
}

ImageRef SwayRunningApplication::icon() const {
    std::lock_guard lock(iconMutex_);
    if (!iconLoaded_ && iconName_) icon_ = freedesktop::DesktopImage::named(*iconName_, context_->icons.get());
    iconLoaded_ = true;
    return icon_;
}

std::optional<std::vector<SwayWindow>> SwayRunningApplication::currentWindows() const {
    auto tree = context_->ipc ? context_->ipc->request(SwayIpcMessage::getTree) : std::nullopt;
    if (!tree) return std::nullopt;
    std::vector<SwayWindow> mine;
    for (auto& window : SwayTree::windows(*tree)) {
        if (window.pid == pid_) mine.push_back(std::move(window));
    }
    return mine;
}

bool SwayRunningApplication::activate(std::optional<std::uint32_t>) {
    const auto windows = currentWindows();
    if (!windows || windows->empty()) return false;
    // The most recent window in sight; one in the scratchpad only when it has nothing else.
    const SwayWindow* target = &windows->front();
    for (const auto& window : *windows) {
        if (!window.hidden) {
            target = &window;
            break;
        }
    }
    const auto outcomes = context_->ipc->run("[con_id=" + std::to_string(target->conId) + "] focus");
    const bool focused = !outcomes.empty() && outcomes.front().success;
    if (focused && context_->onActivationRequested) context_->onActivationRequested(pid_);
    return focused;
}

bool SwayRunningApplication::terminate() {
    const auto windows = currentWindows();
    if (!windows || windows->empty()) return false;
    std::string commands;
    for (const auto& window : *windows) {
        if (!commands.empty()) commands += "; ";
        commands += "[con_id=" + std::to_string(window.conId) + "] kill";
    }
    bool sent = false;
    for (const auto& outcome : context_->ipc->run(commands)) sent = sent || outcome.success;
    return sent;
}

}  // namespace pavlune::platform::wayland
