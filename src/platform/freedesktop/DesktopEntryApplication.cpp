// Identity and icon of an application known by its windows' identity; activation and quit go to the workspace.
#include "platform/freedesktop/DesktopEntryApplication.h"

#include "platform/freedesktop/DesktopImage.h"

namespace pavlune::platform::freedesktop {

DesktopEntryApplication::DesktopEntryApplication(std::shared_ptr<const Context> context, pid_t id, const std::string& appId,
                                                 const std::string& title, double launchDate, bool localProcess)
    : context_(std::move(context)), id_(id), appId_(appId), launchDate_(launchDate), localProcess_(localProcess) {
    DesktopFileIndex::AppRef desktop;
    if (!appId.empty() && context_->desktopFiles) {
        // The app_id names the desktop file, or matches its StartupWMClass as WM_CLASS does on X11.
        DesktopFileIndex::WindowIdentity identity;
        identity.wmInstance = appId;
        identity.wmClass = appId;
        identity.gtkApplicationId = appId;
        desktop = context_->desktopFiles->match(identity);
    }
    if (desktop) {
        bundleIdentifier_ = desktop->id;
        name_ = desktop->entry.name(context_->locales);
        iconName_ = desktop->entry.icon();
    }
    if (!name_) name_ = !appId.empty() ? appId : title;
    if (name_ && name_->empty()) name_.reset();
    // Applications without a desktop file often name their icon as they name themselves.
    if (!iconName_ && !appId.empty() && appId.front() != '/') iconName_ = appId;
}

ImageRef DesktopEntryApplication::icon() const {
    std::lock_guard lock(iconMutex_);
    if (!iconLoaded_ && iconName_) icon_ = DesktopImage::named(*iconName_, context_->icons.get());
    iconLoaded_ = true;
    return icon_;
}

bool DesktopEntryApplication::activate(std::optional<std::uint32_t>) {
    return context_->activate && context_->activate(id_);
}

bool DesktopEntryApplication::terminate() { return context_->close && context_->close(id_); }

}  // namespace pavlune::platform::freedesktop
