// Building an application record from a running application.
#include "model/AppInfo.h"

#include "model/DevElectronIdentity.h"
#include "platform/Services.h"

namespace pavlune {

namespace {

// The last resort when no backend could make even an empty image: the icon is never null.
class BlankImage : public platform::Image {
public:
    std::string description() const override { return "empty"; }
    bool isEmpty() const override { return true; }
};

}  // namespace

// Picks the name and icon first and fills the record last, so a development Electron project can
// still replace either one.
std::optional<AppInfo> AppInfo::from(const platform::RunningApplication& app) {
    auto name = app.localizedName();
    if (!name) return std::nullopt;

    const auto workspace = platform::services().workspace;
    platform::ImageRef icon = app.icon();
    // Each fallback runs only while the icon is still null: the application's own, a symbol, an
    // empty image, then BlankImage, which needs no workspace.
    if (!icon && workspace) icon = workspace->symbolImage("app.fill", *name);
    if (!icon && workspace) icon = workspace->emptyImage();
    if (!icon) icon = std::make_shared<BlankImage>();

    if (const auto bundlePath = app.bundlePath(); bundlePath && workspace) {
        const std::string marker = workspace->devElectronMarker();
        // The empty test matters: find("") matches at position 0, so an empty marker would send
        // every application through the manifest lookup.
        if (!marker.empty() && bundlePath->find(marker) != std::string::npos) {
            auto identity = DevElectronIdentity::resolveDevElectronInfo(*bundlePath, marker, *workspace);
            // Name and icon are replaced independently. A project that yields only a name keeps
            // the icon chosen above, so the icon stays non-null.
            if (identity.name) name = std::move(identity.name);
            if (identity.icon) icon = std::move(identity.icon);
        }
    }

    // badgeLabel is left unset here.
    AppInfo info;
    info.name = std::move(*name);
    info.icon = std::move(icon);
    info.pid = app.processIdentifier();
    info.bundleIdentifier = app.bundleIdentifier();
    return info;
}

}  // namespace pavlune
