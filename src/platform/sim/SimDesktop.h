// The simulated desktop: one set of in-memory platform services, installed for a test.
#pragma once

#include <memory>

#include "platform/Services.h"
#include "platform/sim/SimAlerts.h"
#include "platform/sim/SimBundleInstaller.h"
#include "platform/sim/SimDesktopShortcuts.h"
#include "platform/sim/SimDockBadgeSource.h"
#include "platform/sim/SimEventTap.h"
#include "platform/sim/SimHttpClient.h"
#include "platform/sim/SimLog.h"
#include "platform/sim/SimLoginItems.h"
#include "platform/sim/SimMainBundle.h"
#include "platform/sim/SimNotifications.h"
#include "platform/sim/SimPasswordFields.h"
#include "platform/sim/SimPermissions.h"
#include "platform/sim/SimPreferences.h"
#include "platform/sim/SimProcessTable.h"
#include "platform/sim/SimProgressSheets.h"
#include "platform/sim/SimScheduler.h"
#include "platform/sim/SimScreenLock.h"
#include "platform/sim/SimSecureInputQuery.h"
#include "platform/sim/SimStatusBar.h"
#include "platform/sim/SimWindowService.h"
#include "platform/sim/SimWorkspace.h"

namespace pavlune::platform::sim {

// Holds one simulated object per platform service and hands them all over in install(). A test
// scripts and inspects the concrete types through the public members, while the rest of the
// program reaches the same objects through Services. Constructing the desktop only builds the
// objects; nothing is registered until install() is called. Workspace and HTTP client share the
// one scheduler, so both work on the same virtual time.
class SimDesktop {
public:
    SimDesktop();
    // Makes these services the process's platform.
    void install();

    // Must stay declared before `workspace` and `http`. Members are initialised in declaration
    // order, and those two copy this pointer in their initialisers; placed after them, it would be
    // read before it was constructed.
    std::shared_ptr<SimScheduler> scheduler = std::make_shared<SimScheduler>();
    std::shared_ptr<SimLog> log = std::make_shared<SimLog>();
    // Has no initialiser because the store needs the bundle identifier; the constructor's
    // initialiser list fills it.
    std::shared_ptr<SimPreferencesStore> preferences;
    std::shared_ptr<SimMainBundle> mainBundle = std::make_shared<SimMainBundle>();
    // Takes the shared scheduler, so it has to follow `scheduler` and precede `processes`.
    std::shared_ptr<SimWorkspace> workspace = std::make_shared<SimWorkspace>(scheduler);
    // Built over the workspace above, so a test that changes `workspace` works with the same
    // object the process table was given.
    std::shared_ptr<SimProcessTable> processes = std::make_shared<SimProcessTable>(workspace);
    std::shared_ptr<SimWindowService> windows = std::make_shared<SimWindowService>();
    std::shared_ptr<SimEventTapService> eventTaps = std::make_shared<SimEventTapService>();
    std::shared_ptr<SimPermissions> permissions = std::make_shared<SimPermissions>();
    std::shared_ptr<SimAlerts> alerts = std::make_shared<SimAlerts>();
    std::shared_ptr<SimLoginItems> loginItems = std::make_shared<SimLoginItems>();
    std::shared_ptr<SimStatusBar> statusBar = std::make_shared<SimStatusBar>();
    std::shared_ptr<SimDockBadgeSource> dockBadges = std::make_shared<SimDockBadgeSource>();
    std::shared_ptr<SimSecureInputQuery> secureInput = std::make_shared<SimSecureInputQuery>();
    std::shared_ptr<SimScreenLock> screenLock = std::make_shared<SimScreenLock>();
    std::shared_ptr<SimPasswordFields> passwordFields = std::make_shared<SimPasswordFields>();
    std::shared_ptr<SimNotifications> notifications = std::make_shared<SimNotifications>();
    // Replies are posted to the shared scheduler, so they arrive only as that scheduler runs its
    // work.
    std::shared_ptr<SimHttpClient> http = std::make_shared<SimHttpClient>(scheduler);
    std::shared_ptr<SimProgressSheets> progressSheets = std::make_shared<SimProgressSheets>();
    std::shared_ptr<SimBundleInstaller> bundleInstaller = std::make_shared<SimBundleInstaller>();
    std::shared_ptr<SimDesktopShortcuts> desktopShortcuts = std::make_shared<SimDesktopShortcuts>();

    // Not filled until install() copies the members above into it.
    Services services;
};

}  // namespace pavlune::platform::sim
