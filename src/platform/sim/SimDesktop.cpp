// Wires the simulated services together.
#include "platform/sim/SimDesktop.h"

#include "BuildConfig.h"

namespace pavlune::platform::sim {

// The preferences store needs the bundle identifier, so it is built here and not by a default
// initialiser. mainBundle already exists when the body runs and gets the same identifier, which
// keeps the two in agreement.
SimDesktop::SimDesktop() : preferences(std::make_shared<SimPreferencesStore>(build::bundleIdentifier)) {
    mainBundle->identifier = build::bundleIdentifier;
}

// Copies the shared pointers, so `services` refers to the same objects a test scripts. A member
// pointed at another object afterwards takes effect only with another install().
void SimDesktop::install() {
    services.log = log;
    services.scheduler = scheduler;
    services.preferences = preferences;
    services.mainBundle = mainBundle;
    services.workspace = workspace;
    services.processes = processes;
    services.windows = windows;
    services.eventTaps = eventTaps;
    services.permissions = permissions;
    services.alerts = alerts;
    services.loginItems = loginItems;
    services.statusBar = statusBar;
    services.dockBadges = dockBadges;
    services.secureInput = secureInput;
    services.screenLock = screenLock;
    services.passwordFields = passwordFields;
    services.notifications = notifications;
    services.http = http;
    services.progressSheets = progressSheets;
    services.bundleInstaller = bundleInstaller;
    services.desktopShortcuts = desktopShortcuts;
    // Comes last, so that installServices() receives the struct with the pointers above already
    // set.
    installServices(services);
}

}  // namespace pavlune::platform::sim
