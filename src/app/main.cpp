// Process entry: installs the Linux desktop services, builds the delegate and runs Qt's event loop.
#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "BuildConfig.h"
#include "app/AppDelegate.h"
#include "app/MenuBarBoot.h"
#include "app/QtAlerts.h"
#include "app/QtDesktopIcons.h"
#include "app/QtProgressSheets.h"
#include "app/QtStatusBar.h"
#include "app/SingleInstanceLock.h"
#include "platform/Services.h"
#include "platform/linux/CurlHttpClient.h"
#include "platform/linux/JsonFilePreferencesStore.h"
#include "platform/linux/LinuxBundleInstaller.h"
#include "platform/linux/LinuxMainBundle.h"
#include "platform/linux/LinuxProcessTable.h"
#include "platform/linux/QtFdEventLoop.h"
#include "platform/linux/QtScheduler.h"
#include "platform/linux/StderrLog.h"
#include "platform/linux/UnityLauncherBadgeSource.h"
#include "platform/linux/X11KeySource.h"
#include "platform/linux/X11Permissions.h"
#include "platform/linux/X11WindowService.h"
#include "platform/linux/X11Workspace.h"
#include "platform/linux/XdgAutostartLoginItems.h"
#include "settings/SettingsWindowController.h"
#include "ui/SwitcherPanel.h"
#include "update/UpdateChecker.h"

namespace {

using namespace pavlune;
using namespace pavlune::platform;
using namespace pavlune::platform::linux_;

// Services that need neither a display nor an event loop: enough for a --login run.
platform::Services basicServices() {
    platform::Services services;
    services.log = std::make_shared<StderrLog>();
    // The login items take this same bundle object, and its identifier names the preferences
    // domain below.
    auto bundle = std::make_shared<LinuxMainBundle>();
    services.mainBundle = bundle;
    // A bundle that reports no identifier falls back to the one from the build, so the preferences
    // store is given a domain either way.
    const std::string domain = bundle->bundleIdentifier().value_or(build::bundleIdentifier);
    // Without a default directory `preferences` stays null. main tests for that straight away and
    // ends with status 1.
    if (auto directory = JsonFilePreferencesStore::defaultDirectory()) {
        services.preferences = std::make_shared<JsonFilePreferencesStore>(*directory, domain);
    }
    services.loginItems = std::make_shared<XdgAutostartLoginItems>(bundle);
    services.processes = std::make_shared<LinuxProcessTable>();
    return services;
}

// The release service, the trusted release key and the request timeout: build settings, except in the
// loopback test build, where the end-to-end tests hand in their own server, key and timeout.
struct UpdateSettings {
    // Both members start from the build's values, so a default-constructed object is complete and
    // the overrides below can be applied one at a time.
    UpdateChecker::Configuration checker = UpdateChecker::Configuration::fromBuild();
    std::string publicKey = build::updatePublicKey;
};

UpdateSettings updateSettings() {
    UpdateSettings settings;
#ifdef PAVLUNE_UPDATE_SETTINGS_FROM_ENVIRONMENT
    // `field` is a reference, so the assignment lands in `settings` itself. An unset variable
    // gives a null pointer and leaves the build's value in place.
    auto from = [](const char* name, auto& field) {
        if (const char* value = std::getenv(name)) field = value;
    };
    from("PAVLUNE_TEST_UPDATE_API_URL", settings.checker.apiBaseUrl);
    from("PAVLUNE_TEST_UPDATE_OWNER", settings.checker.repoOwner);
    from("PAVLUNE_TEST_UPDATE_PUBLIC_KEY", settings.publicKey);
    // The timeout is a number, so its text is converted here instead of being assigned by the
    // lambda. atof gives 0 for text that does not begin with a number.
    if (const char* timeout = std::getenv("PAVLUNE_TEST_UPDATE_TIMEOUT")) settings.checker.timeoutSeconds = std::atof(timeout);
#endif
    return settings;
}

// Fits the settings controller to the window interface AppDelegate works with. The controller is
// held by value, so it is built and destroyed together with this object.
class SettingsWindow : public AppDelegate::Window {
public:
    void showWindow() override { controller_.showWindow(); }

private:
    SettingsWindowController controller_;
};

}  // namespace

// The steps run from cheap to costly: display-free services, the login switch, the instance lock,
// and only then Qt and the desktop services. A run that ends early has therefore not touched the
// display.
int main(int argc, char** argv) {
    // Copied before QApplication exists, because Qt takes argc by reference and removes the
    // options it recognises from argv. The delegate later gets this full list.
    const std::vector<std::string> arguments(argv, argv + argc);
    auto services = basicServices();
    if (!services.preferences) {
        std::fprintf(stderr, "pavlune: no configuration folder (set HOME or XDG_CONFIG_HOME)\n");
        return 1;
    }

    // The login switch prints one line and ends before any window or display is needed.
    if (std::find(arguments.begin(), arguments.end(), "--login") != arguments.end()) {
        // The login path installs just the set from basicServices; the full set is installed
        // further down, on the path that opens the desktop.
        platform::installServices(services);
        auto status = MenuBarBoot::handleLoginArguments(arguments, [](const std::string& line) {
            std::cout << line << std::endl;
        });
        // A missing status counts as failure, so the process ends with 1.
        return status.value_or(1);
    }

    // An instance started by a self-update waits for the one that started it to end.
    const bool afterUpdate = std::find(arguments.begin(), arguments.end(),
                                       LinuxBundleInstaller::relaunchArgument) != arguments.end();
    // `lock` is declared before `app`, and locals are destroyed in reverse order, so it outlives
    // Qt's teardown and everything else built below.
    auto lock = afterUpdate ? SingleInstanceLock::acquireWithin(10.0) : SingleInstanceLock::acquire();
    if (!lock) {
        auto holder = SingleInstanceLock::holder();
        // The temporary string behind c_str() lives until the end of this whole statement, so the
        // pointer is still valid while fprintf reads it. With no known holder the pid part is left
        // out.
        std::fprintf(stderr, "pavlune: Pavlune is already running%s; not starting a second one.\n",
                     holder ? (" (pid " + std::to_string(*holder) + ")").c_str() : "");
        return 1;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pavlune"));
    // Qt would otherwise quit when the last window closes, so closing the settings window would
    // end the switcher. Quitting goes through `terminateApplication` below.
    QApplication::setQuitOnLastWindowClosed(false);
    QtDesktopIcons::install();

    // Shared with the key source, which is handed this loop when it is built.
    auto fdLoop = std::make_shared<QtFdEventLoop>();
    auto workspace = std::make_shared<X11Workspace>();
    // Must be set before the HTTP client further down, which is constructed with this scheduler.
    services.scheduler = std::make_shared<QtScheduler>();
    services.workspace = workspace;
    services.windows = std::make_shared<X11WindowService>();
    services.eventTaps = std::make_shared<X11KeySource>(fdLoop);
    services.permissions = std::make_shared<X11Permissions>();
    services.alerts = std::make_shared<QtAlerts>();
    services.statusBar = std::make_shared<QtStatusBar>();
    // Read once, so that the checker's configuration and the installer's key come from the same
    // settings.
    const auto update = updateSettings();
    UpdateChecker::resetShared(update.checker);
    // The version ends up in the user agent: 1.2.0, for example, gives "Pavlune/1.2.0 (Linux)".
    const std::string version = services.mainBundle->shortVersion().value_or(build::shortVersion);
    services.http = std::make_shared<CurlHttpClient>(services.scheduler, "Pavlune/" + version + " (Linux)");
    services.progressSheets = std::make_shared<QtProgressSheets>();
    services.bundleInstaller = std::make_shared<LinuxBundleInstaller>(update.publicKey);
    // The badge titles come from the same desktop files the workspace already indexed.
    auto badgeOptions = UnityLauncherBadgeSource::Options::fromEnvironment();
    // When the workspace has no index to share, the options keep what fromEnvironment put there.
    if (auto index = workspace->desktopFiles()) badgeOptions.desktopFiles = index;
    services.dockBadges = std::make_shared<UnityLauncherBadgeSource>(badgeOptions);
    // Done before the delegate is created, since code such as the running-application list looks
    // its services up through platform::services().
    platform::installServices(services);

    std::unique_ptr<QSocketNotifier> workspaceNotices;
    // A negative descriptor means there is nothing to watch, and no notifier is made. The handler
    // captures the shared pointer, so the workspace lives at least as long as the connection.
    if (workspace->fd() >= 0) {
        workspaceNotices = std::make_unique<QSocketNotifier>(workspace->fd(), QSocketNotifier::Read);
        QObject::connect(workspaceNotices.get(), &QSocketNotifier::activated,
                         [workspace] { workspace->processPendingEvents(); });
    }

    auto panel = std::make_shared<SwitcherPanel>();
    AppDelegate::Parts parts;
    parts.panel = panel;
    // A factory, not a window: the settings controller is constructed when the delegate calls
    // this, not at launch.
    parts.makeSettingsWindow = [] { return std::make_shared<SettingsWindow>(); };
    parts.terminateApplication = [] { QApplication::quit(); };
    parts.printLine = [](const std::string& line) { std::cout << line << std::endl; };
    auto delegate = AppDelegate::create(std::move(parts));

    // Held weakly: the connection dies with `app`, and the delegate's tray menu must go before `app` does.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [weak = std::weak_ptr<AppDelegate>(delegate)] {
        if (auto delegate = weak.lock()) delegate->applicationWillTerminate();
    });
    // -1 stands for "launch did not ask to end"; the final return tells the two cases apart by
    // sign.
    int earlyExit = -1;
    // A zero timer fires once the event loop is running. QApplication::exit has no effect before
    // exec(), so launching directly here could not end the process. Capturing by reference works
    // because exec() returns before these locals go away.
    QTimer::singleShot(0, [&] {
        if (auto status = delegate->applicationDidFinishLaunching(arguments)) {
            earlyExit = *status;
            QApplication::exit(*status);
        }
    });
    const int status = app.exec();
    // Dropped by hand so that workspace events stop before teardown. Left to scope exit, the
    // notifier would outlive the delegate and the panel, which are declared after it.
    workspaceNotices.reset();
    // A launch that returned 2 makes the process return 2; with earlyExit still -1 the result of
    // exec() is used.
    return earlyExit >= 0 ? earlyExit : status;
}
