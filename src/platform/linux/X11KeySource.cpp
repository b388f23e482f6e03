// Opens the tap's connection and reads the switcher modifier from the preferences.
#include "platform/linux/X11KeySource.h"

#include "platform/Log.h"
#include "platform/linux/X11KeyTap.h"
#include "platform/linux/XcbConnection.h"
#include "settings/Settings.h"

namespace pavlune::platform::linux_ {

// Fills unset options from the shared settings, then builds keyboard taps on request. createTap()
// opens a new connection and hands it over to X11KeyTap with the callback. Its result can be null,
// so callers must check it.
X11KeySource::X11KeySource(std::shared_ptr<FdEventLoop> loop, Options options)
    : loop_(std::move(loop)), options_(std::move(options)) {
    if (!options_.switcherModifier) options_.switcherModifier = [] { return Settings::shared().switcherModifier(); };
    if (!options_.numberShortcutsEnabled) {
        options_.numberShortcutsEnabled = [] { return Settings::shared().showNumberShortcuts(); };
    }
}

std::shared_ptr<EventTap> X11KeySource::createTap(Callback callback) {
    auto connection = XcbConnection::open(options_.displayName);
    if (!connection) {
        log("[Pavlune][TAP] the X display cannot be opened");
        return nullptr;
    }
    X11KeyTap::Config config;
    // The modifier is read once per tap, so a changed preference needs a new tap;
    // numberShortcutsEnabled is passed on as a function and can be asked again later.
    config.modifier = switcherModifierFromPreference(options_.switcherModifier());
    config.numberShortcutsEnabled = options_.numberShortcutsEnabled;
    return X11KeyTap::create(std::move(connection), loop_, std::move(config), std::move(callback));
}

}  // namespace pavlune::platform::linux_
