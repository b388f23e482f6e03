// The platform services the logic reaches, installed once by the backend (real or simulated).
#pragma once

#include <memory>

#include "platform/Alerts.h"
#include "platform/BundleInstaller.h"
#include "platform/DesktopShortcuts.h"
#include "platform/DockBadgeSource.h"
#include "platform/EventTap.h"
#include "platform/HttpClient.h"
#include "platform/Log.h"
#include "platform/LoginItemService.h"
#include "platform/MainBundle.h"
#include "platform/PasswordFieldQuery.h"
#include "platform/Permissions.h"
#include "platform/PreferencesDomain.h"
#include "platform/ProgressSheets.h"
#include "platform/ProcessTable.h"
#include "platform/Scheduler.h"
#include "platform/ScreenLockQuery.h"
#include "platform/SecureInputQuery.h"
#include "platform/StatusItem.h"
#include "platform/UserNotifications.h"
#include "platform/WindowService.h"
#include "platform/Workspace.h"

namespace pavlune::platform {

// Gathers one shared pointer per platform service into a single process-wide set. The backend
// fills a Services value and hands it to installServices; callers then reach each service through
// services(), which returns a reference to that one set. A pointer the backend does not fill stays
// null, which log() checks for before it writes.
struct Services {
    std::shared_ptr<Log> log;
    std::shared_ptr<Scheduler> scheduler;
    std::shared_ptr<PreferencesStore> preferences;
    std::shared_ptr<MainBundle> mainBundle;
    std::shared_ptr<Workspace> workspace;
    std::shared_ptr<ProcessTable> processes;
    std::shared_ptr<EventTapService> eventTaps;
    std::shared_ptr<Permissions> permissions;
    std::shared_ptr<WindowService> windows;
    std::shared_ptr<Alerts> alerts;
    std::shared_ptr<StatusBar> statusBar;
    std::shared_ptr<UserNotifications> notifications;
    std::shared_ptr<LoginItemService> loginItems;
    std::shared_ptr<SecureInputQuery> secureInput;
    std::shared_ptr<ScreenLockQuery> screenLock;
    std::shared_ptr<PasswordFieldQuery> passwordFields;
    std::shared_ptr<HttpClient> http;
    std::shared_ptr<DockBadgeSource> dockBadges;
    std::shared_ptr<ProgressSheets> progressSheets;
    std::shared_ptr<BundleInstaller> bundleInstaller;
    std::shared_ptr<DesktopShortcuts> desktopShortcuts;
};

// The installed services. Install before anything else runs; tests install a fresh set per case.
Services& services();
// Replaces the whole set and merges nothing: a field left null in newServices drops the service
// installed before. References from services() stay valid and show the new set, while a shared_ptr
// copied out earlier keeps its old service alive. No other thread may be using the set during the
// swap.
void installServices(Services newServices);

}  // namespace pavlune::platform
