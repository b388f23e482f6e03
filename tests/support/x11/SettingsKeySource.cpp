// The switcher modifier, the number shortcuts and their changes, read from the settings store.
#include "support/x11/SettingsKeySource.h"

#include "settings/NotificationCenter.h"
#include "settings/Settings.h"

namespace pavlune::test {

// Builds a key source whose options are callbacks into the shared settings store. The modifier and
// the number shortcuts are looked up at each call, so a setting changed during a test is seen
// without building a new source.
std::shared_ptr<platform::x11::X11KeySource> settingsKeySource(const std::string& display,
                                                                  std::shared_ptr<platform::posix::FdEventLoop> loop) {
    platform::x11::X11KeySource::Options options;
    options.displayName = display;
    options.switcherModifier = [] { return Settings::shared().switcherModifier(); };
    options.numberShortcutsEnabled = [] { return Settings::shared().showNumberShortcuts(); };
    // Passes back what addObserver returns, so the key source holds the registration.
    options.observePreferences = [](std::function<void()> handler) {
        return NotificationCenter::defaultCenter().addObserver(Settings::changedNotification, std::move(handler));
    };
    return std::make_shared<platform::x11::X11KeySource>(std::move(loop), options);
}

}  // namespace pavlune::test
