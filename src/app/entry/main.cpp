// Process entry: installs the Linux desktop services, builds the delegate and runs Qt's event loop.
#include <QApplication>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BuildConfig.h"
#include "app/AppDelegate.h"
#include "app/CommandLine.h"
#include "app/LaunchAtLogin.h"
#include "app/MenuBarBoot.h"
#include "app/SessionWindowSystem.h"
#include "app/SingleInstanceLock.h"
#include "platform/BoundedJson.h"
#include "platform/Log.h"
#include "platform/Services.h"
#include "platform/freedesktop/AtspiPasswordFields.h"
#include "platform/selfupdate/HelperHttpClient.h"
#include "platform/selfupdate/UpdateHelperProtocol.h"
#include "platform/freedesktop/DBusScreenLock.h"
#include "platform/posix/DisplayConnectionLoss.h"
#include "platform/x11/EwmhConnection.h"
#include "platform/freedesktop/FreedesktopNotifications.h"
#include "platform/x11/GrabTracker.h"
#include "platform/posix/JsonFilePreferencesStore.h"
#include "platform/freedesktop/LinuxDesktopShortcuts.h"
#include "platform/selfupdate/LinuxBundleInstaller.h"
#include "platform/posix/LinuxMainBundle.h"
#include "platform/posix/LinuxProcessTable.h"
#include "platform/qt/QtAlerts.h"
#include "platform/qt/QtDesktopIcons.h"
#include "platform/x11/QtDisplayLoss.h"
#include "platform/qt/QtFdEventLoop.h"
#include "platform/qt/QtProgressSheets.h"
#include "platform/qt/QtScheduler.h"
#include "platform/qt/QtStatusBar.h"
#include "platform/posix/StderrLog.h"
#include "platform/posix/TerminationSignals.h"
#include "platform/freedesktop/StatusNotifierHostWatch.h"
#include "platform/freedesktop/UnityLauncherBadgeSource.h"
#include "platform/posix/InstanceChannel.h"
#include "platform/kwin/KGlobalAccelShortcuts.h"
#include "platform/kwin/KWinBridge.h"
#include "platform/kwin/KWinScripting.h"
#include "platform/kwin/KWinWorkspace.h"
#include "platform/wayland/CommandKeySource.h"
#include "platform/wayland/ForeignToplevelWorkspace.h"
#include "platform/wayland/KeyboardWithheld.h"
#include "platform/wayland/LayerShellPermissions.h"
#include "platform/wayland/PanelLayerSurface.h"
#include "platform/wayland/SwayDesktopShortcuts.h"
#include "platform/wayland/SwayIpc.h"
#include "platform/wayland/SwayIpcMessage.h"
#include "platform/wayland/SwayKeySource.h"
#include "platform/wayland/SwayPermissions.h"
#include "platform/wayland/SwayWindowService.h"
#include "platform/wayland/SwayWorkspace.h"
#include "platform/wayland/WaylandDisplay.h"
#include "platform/x11/X11KeySource.h"
#include "platform/x11/X11PanelDesktop.h"
#include "platform/x11/X11TrayWatch.h"
#include "platform/x11/X11Permissions.h"
#include "platform/x11/X11WindowService.h"
#include "platform/x11/X11Workspace.h"
#include "platform/freedesktop/XdgAutostartLoginItems.h"
#include "settings/NotificationCenter.h"
#include "settings/Settings.h"
#include "settings/windows/SettingsWindowController.h"
#include "ui/QtImage.h"
#include "ui/SwitcherPanel.h"
#include "update/UpdateChecker.h"

namespace {

using namespace pavlune;
using namespace pavlune::platform;
using namespace pavlune::platform::freedesktop;
using namespace pavlune::platform::posix;
using namespace pavlune::platform::qt;
using namespace pavlune::platform::selfupdate;
using namespace pavlune::platform::x11;
namespace wayland = pavlune::platform::wayland;
namespace kwin = pavlune::platform::kwin;

// Services that need neither a display nor an event loop: enough for a --login run.
platform::Services basicServices() {
    platform::Services services;
    services.log = std::make_shared<StderrLog>();
    auto bundle = std::make_shared<LinuxMainBundle>();
    services.mainBundle = bundle;
    const std::string domain = bundle->bundleIdentifier().value_or(build::bundleIdentifier);
    if (auto directory = JsonFilePreferencesStore::defaultDirectory()) {
        // Writes leave the main thread: the recent-use list is stored at every activation, with two flushes.
        services.preferences = std::make_shared<JsonFilePreferencesStore>(
            *directory, domain, JsonFilePreferencesDomain::Writes::background);
    }
    services.loginItems = std::make_shared<XdgAutostartLoginItems>(bundle);
    services.processes = std::make_shared<LinuxProcessTable>();
    return services;
}

// The key source reads the switcher modifier and the digit setting from the settings store, and follows a new
// modifier as soon as the settings window changes it.
X11KeySource::Options keySourceOptions(std::shared_ptr<GrabTracker> grabTracker) {
    X11KeySource::Options options;
    options.grabTracker = std::move(grabTracker);
    options.ownPopupOpen = [] { return QApplication::activePopupWidget() != nullptr; };
    options.switcherModifier = [] { return Settings::shared().switcherModifier(); };
    options.numberShortcutsEnabled = [] { return Settings::shared().showNumberShortcuts(); };
    options.windowStripEnabled = [] { return Settings::shared().windowStrip(); };
    options.gestureContinues = [] { return KeyboardEventHandler::shared()->isSwitcherActive; };
    options.observePreferences = [](std::function<void()> handler) {
        return NotificationCenter::defaultCenter().addObserver(Settings::changedNotification, std::move(handler));
    };
    return options;
}

// What differs between the window systems: the key source, the workspace, the panel's desktop, and what the
// screen lock and a taken hotkey are asked through.
struct WindowSystemParts {
    std::shared_ptr<platform::Workspace> workspace;
    std::shared_ptr<platform::WindowService> windows;
    std::shared_ptr<platform::EventTapService> eventTaps;
    std::shared_ptr<platform::Permissions> permissions;
    std::shared_ptr<platform::SecureInputQuery> secureInput;
    std::shared_ptr<DesktopFileIndex> desktopFiles;
    std::function<bool()> grabCoversEveryMonitor;
    std::shared_ptr<platform::DesktopShortcuts> desktopShortcuts;
    PanelDesktop panelDesktop;
    // Once the services are installed: the workspace's notices start; undone by `stopNotices`.
    std::function<void()> startNotices;
    std::function<void()> stopNotices;
    // Once the panel exists.
    std::function<void(const std::shared_ptr<SwitcherPanel>&)> connectPanel;
};

WindowSystemParts x11Parts(const std::shared_ptr<QtFdEventLoop>& fdLoop) {
    WindowSystemParts parts;
    auto workspace = std::make_shared<X11Workspace>();
    parts.workspace = workspace;
    parts.desktopFiles = workspace->desktopFiles();
    parts.windows = std::make_shared<X11WindowService>(std::string{}, workspace->windowOwners(),
                                                       workspace->windowFocusHistory());
    // Other clients' keyboard grabs are read from the key source's own connection, where the focus events that
    // announce them arrive beside the keys they take away; the tracker answers the poll without a round trip.
    auto grabTracker = std::make_shared<GrabTracker>();
    parts.eventTaps = std::make_shared<X11KeySource>(fdLoop, keySourceOptions(grabTracker));
    parts.permissions = std::make_shared<X11Permissions>();
    parts.secureInput = grabTracker;
    // A locker with no session service to ask still shows itself: its full-screen window tops the stack.
    parts.grabCoversEveryMonitor = [weak = std::weak_ptr<GrabTracker>(grabTracker)] {
        auto tracker = weak.lock();
        return tracker && tracker->isScreenCovered();
    };
    LinuxDesktopShortcuts::Options shortcutOptions;
    shortcutOptions.windowManagerName = [] { return EwmhConnection::windowManagerName(std::nullopt); };
    parts.desktopShortcuts = std::make_shared<LinuxDesktopShortcuts>(std::move(shortcutOptions));
    parts.panelDesktop = PanelDesktop::of<X11PanelDesktop>();
    // Both X connections of the desktop are driven by the same loop: the key source's (attached with its tap)
    // and the workspace's notices.
    auto notices = std::make_shared<std::unique_ptr<posix::FdEventLoop::Watch>>();
    parts.startNotices = [workspace, fdLoop, notices] { *notices = workspace->watchNotices(*fdLoop); };
    parts.stopNotices = [notices] { notices->reset(); };
    parts.connectPanel = [](const std::shared_ptr<SwitcherPanel>&) {};
    return parts;
}

// What a gesture on a Wayland compositor needs, whatever starts it: the modifier from the settings, timers, the
// blocked attempts and the screen locker.
template <class KeyOptions>
KeyOptions gestureKeyOptions(WindowSystemParts& parts) {
    KeyOptions keyOptions;
    keyOptions.switcherModifier = [] { return Settings::shared().switcherModifier(); };
    keyOptions.observePreferences = [](std::function<void()> handler) {
        return NotificationCenter::defaultCenter().addObserver(Settings::changedNotification, std::move(handler));
    };
    keyOptions.after = [](double seconds, std::function<void()> task) {
        if (auto scheduler = platform::services().scheduler) scheduler->postAfter(seconds, std::move(task));
    };
    // A gesture whose surface never gets the keyboard is what a held keyboard looks like here.
    auto withheld = std::make_shared<wayland::KeyboardWithheld>();
    keyOptions.onBlockedAttempt = [weak = std::weak_ptr<wayland::KeyboardWithheld>(withheld)] {
        if (auto block = weak.lock()) block->gestureBlocked();
    };
    keyOptions.onKeyboardHeld = [weak = std::weak_ptr<wayland::KeyboardWithheld>(withheld)] {
        if (auto block = weak.lock()) block->gestureHeldKeyboard();
    };
    parts.secureInput = withheld;
    auto lockerRuns = [] {
        auto processes = platform::services().processes;
        return processes && wayland::KeyboardWithheld::lockerRuns(*processes);
    };
    keyOptions.lockerHolds = lockerRuns;
    keyOptions.gestureContinues = [] { return KeyboardEventHandler::shared()->isSwitcherActive; };
    parts.grabCoversEveryMonitor = lockerRuns;
    return keyOptions;
}

// The panel on a layer surface of the process's own connection, which the compositor centres on an output.
// `focusedOutput` answers that output's logical frame and scale.
struct FocusedOutput {
    QRect frame;
    double scale = 1.0;
};

// An output as the compositor gives it (logical size from its current mode); nothing before it has told a mode.
template <class Output>
std::optional<FocusedOutput> outputFrame(const Output& output) {
    if (output.pixelWidth <= 0 || output.pixelHeight <= 0) return std::nullopt;
    return FocusedOutput{QRect(0, 0, output.pixelWidth / output.scale, output.pixelHeight / output.scale),
                         static_cast<double>(output.scale)};
}

void layerPanel(WindowSystemParts& parts, const std::shared_ptr<wayland::WaylandDisplay>& display,
                std::function<std::optional<FocusedOutput>()> focusedOutput) {
    auto focused = std::make_shared<FocusedOutput>();
    auto surface = std::make_shared<wayland::PanelLayerSurface>(display);
    // The compositor puts a layer surface on the output with the focus: the monitor setting has no say here.
    parts.panelDesktop.visibleFrame = [focusedOutput = std::move(focusedOutput),
                                       focused](platform::PanelMonitor) -> std::optional<QRect> {
        auto output = focusedOutput();
        if (!output) return std::nullopt;
        *focused = *output;
        return focused->frame;
    };
    parts.panelDesktop.isCompositing = [] { return true; };
    // Buffers have whole scales: a fractional output gets the next one up, and the compositor scales it down.
    parts.panelDesktop.scale = [focused] { return std::ceil(focused->scale); };
    parts.panelDesktop.present = [surface](const QImage& picture, double opacity) {
        surface->present(reinterpret_cast<const std::uint32_t*>(picture.constBits()), picture.width(),
                         picture.height(), static_cast<int>(picture.bytesPerLine()),
                         static_cast<int>(std::lround(picture.devicePixelRatio())), opacity);
    };
    parts.panelDesktop.withdraw = [surface] { surface->withdraw(); };
    parts.connectPanel = [surface](const std::shared_ptr<SwitcherPanel>& panel) {
        std::weak_ptr<SwitcherPanel> weak = panel;
        surface->onPointerMotion = [weak](double x, double y) {
            auto panel = weak.lock();
            if (panel && panel->isMonitoringMouse()) panel->handleMouseMoved(QPointF(x, y));
        };
        surface->onClick = [weak](double x, double y) {
            if (auto panel = weak.lock()) panel->handleClick(QPointF(x, y));
        };
    };
}

// sway: the hotkey through its IPC, the panel and the gesture's keyboard on layer surfaces of the process's own
// Wayland connection, the applications from its tree. Nothing when sway's IPC cannot be reached.
std::optional<WindowSystemParts> swayParts(const std::shared_ptr<QtFdEventLoop>& fdLoop,
                                           const std::shared_ptr<wayland::WaylandDisplay>& display) {
    const auto socket = wayland::SwayIpc::socketFromEnvironment();
    auto outputs = socket ? wayland::SwayIpc::connect(*socket) : nullptr;
    if (!outputs) return std::nullopt;
    WindowSystemParts parts;
    auto workspace = std::make_shared<wayland::SwayWorkspace>();
    parts.workspace = workspace;
    parts.windows = std::make_shared<wayland::SwayWindowService>(workspace->ipc());
    parts.desktopFiles = workspace->desktopFiles();
    // sway minimises nothing, so no window service: there is nothing to restore.
    auto keyOptions = gestureKeyOptions<wayland::SwayKeySource::Options>(parts);
    parts.eventTaps = std::make_shared<wayland::SwayKeySource>(display, fdLoop, std::move(keyOptions));
    parts.permissions = std::make_shared<wayland::SwayPermissions>(display);
    parts.desktopShortcuts = std::make_shared<wayland::SwayDesktopShortcuts>();
    layerPanel(parts, display, [outputs]() -> std::optional<FocusedOutput> {
        auto reply = outputs->request(wayland::SwayIpcMessage::getOutputs);
        if (!reply || !reply->is_array()) return std::nullopt;
        for (const auto& output : *reply) {
            if (!output.is_object() || !BoundedJson::boolean(output, "focused").value_or(false)) continue;
            auto rect = output.find("rect");
            if (rect == output.end() || !rect->is_object()) continue;
            auto field = [&](const char* name) { return static_cast<int>(BoundedJson::integer(*rect, name).value_or(0)); };
            return FocusedOutput{QRect(field("x"), field("y"), field("width"), field("height")),
                                 std::clamp(BoundedJson::number(output, "scale").value_or(1.0), 1.0, 8.0)};
        }
        return std::nullopt;
    });
    parts.startNotices = [workspace, fdLoop] {
        workspace->watchNotices(*fdLoop, [] { DisplayConnectionLoss::report(); });
    };
    parts.stopNotices = [] {};
    return parts;
}

// A compositor with no IPC we speak but with the layer shell and foreign-toplevel (Hyprland, river, labwc,
// Wayfire, niri, phoc): the user binds the hotkey to `pavlune --switch`, whose launches `hotkeyPressed` hands on;
// the applications come from foreign-toplevel. Nothing when the compositor lacks either protocol.
std::optional<WindowSystemParts> layerShellParts(const std::shared_ptr<wayland::WaylandDisplay>& display,
                                                 std::shared_ptr<wayland::CommandKeySource>& keySource) {
    auto workspace = wayland::ForeignToplevelWorkspace::create(display);
    if (!workspace || !display->layerShell()) return std::nullopt;
    WindowSystemParts parts;
    parts.workspace = workspace;
    parts.desktopFiles = workspace->desktopFiles();
    keySource = std::make_shared<wayland::CommandKeySource>(
        display, gestureKeyOptions<wayland::CommandKeySource::Options>(parts));
    parts.eventTaps = keySource;
    parts.permissions = std::make_shared<wayland::LayerShellPermissions>(display);
    // The output of the frontmost application's window, else the first one; the compositor tells no position.
    layerPanel(parts, display, [display, weak = std::weak_ptr<wayland::ForeignToplevelWorkspace>(workspace)]()
                                   -> std::optional<FocusedOutput> {
        auto workspace = weak.lock();
        const auto& outputs = display->outputs();
        if (outputs.empty()) return std::nullopt;
        const wl_output* front = workspace ? workspace->frontmostOutput() : nullptr;
        auto output = std::find_if(outputs.begin(), outputs.end(), [front](const auto& o) { return o.output == front; });
        if (output == outputs.end()) output = outputs.begin();
        return outputFrame(*output);
    });
    parts.startNotices = [] {};
    parts.stopNotices = [] {};
    return parts;
}

// KDE Plasma: a script of ours inside KWin reports the windows, runs the hotkey through Plasma's global shortcuts
// and carries out activations; the panel and the gesture's keys are on layer surfaces as elsewhere. Nothing when
// KWin is not on the session bus or offers no layer shell.
std::optional<WindowSystemParts> kwinParts(const std::shared_ptr<wayland::WaylandDisplay>& display,
                                           std::shared_ptr<wayland::CommandKeySource>& keySource) {
    if (!display->layerShell() || !kwin::KWinBridge::kwinRuns()) return std::nullopt;
    std::shared_ptr<kwin::KWinBridge> bridge = kwin::KWinBridge::create();
    if (!bridge) return std::nullopt;
    WindowSystemParts parts;
    auto workspaceOptions = kwin::KWinWorkspace::Options::fromEnvironment();
    workspaceOptions.sendCommand = [weak = std::weak_ptr<kwin::KWinBridge>(bridge)](const std::string& command) {
        if (auto bridge = weak.lock()) bridge->send(command);
    };
    auto workspace = kwin::KWinWorkspace::create(std::move(workspaceOptions));
    parts.workspace = workspace;
    parts.desktopFiles = workspace->desktopFiles();
    auto scripting = std::make_shared<kwin::KWinScripting>(bridge->endpoint(), SingleInstanceLock::defaultDirectory());
    auto keyOptions = gestureKeyOptions<wayland::CommandKeySource::Options>(parts);
    keyOptions.claimHotkey = [scripting](const std::string& hotkey) {
        std::string problem;
        if (scripting->loadedHotkey() != hotkey && !scripting->load(hotkey, &problem)) {
            platform::log("[Pavlune] " + problem);
            return true;  // no word of a taken key: the switcher runs, and the log says why nothing fires
        }
        // Plasma gives the keys to our action only when no other shortcut has them.
        return kwin::KGlobalAccelShortcuts::actionHolds(kwin::KWinScript::actionName(hotkey, false), hotkey)
            .value_or(true);
    };
    keySource = std::make_shared<wayland::CommandKeySource>(display, std::move(keyOptions));
    parts.eventTaps = keySource;
    parts.permissions = std::make_shared<wayland::LayerShellPermissions>(display);
    parts.desktopShortcuts = std::make_shared<kwin::KGlobalAccelShortcuts>();
    bridge->onReport = [weak = std::weak_ptr<kwin::KWinWorkspace>(workspace)](const std::string& json) {
        auto workspace = weak.lock();
        if (workspace && !workspace->reported(json)) platform::log("[Pavlune] KWin's script sent a report that is not one");
    };
    bridge->onHotkey = [weak = std::weak_ptr<wayland::CommandKeySource>(keySource)](bool reverse) {
        if (auto source = weak.lock()) source->hotkeyPressed(reverse);
    };
    bridge->onRefused = [](const std::string& caller) {
        platform::log("[Pavlune] A caller other than KWin was turned away: " + caller);
    };
    // KWin tells no position of its windows to us: the panel goes on the first output.
    layerPanel(parts, display, [display]() -> std::optional<FocusedOutput> {
        const auto& outputs = display->outputs();
        return outputs.empty() ? std::nullopt : outputFrame(outputs.front());
    });
    // The script starts with the services, so that the applications are known before the switcher asks; whether
    // Plasma gave it the keys is asked once, when the switcher makes its tap.
    parts.startNotices = [scripting, weak = std::weak_ptr<wayland::CommandKeySource>(keySource)] {
        auto source = weak.lock();
        std::string problem;
        if (source && !scripting->load(source->chosenHotkey(), &problem)) platform::log("[Pavlune] " + problem);
    };
    parts.stopNotices = [scripting, bridge] { scripting->unload(); };
    return parts;
}

// The Wayland compositor as people know it, for the line that says it is not served yet.
std::string compositorName() {
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    const std::string name = desktop ? desktop : "";
    if (name.find("KDE") != std::string::npos) return "KDE Plasma (KWin)";
    if (name.find("GNOME") != std::string::npos) return "GNOME Shell";
    return name.empty() ? "This Wayland compositor" : name;
}

// The release service, the trusted release key and the request timeout: build settings, except in the
// loopback test build, where the end-to-end tests hand in their own server, key and timeout.
struct UpdateSettings {
    UpdateChecker::Configuration checker = UpdateChecker::Configuration::fromBuild();
    std::string publicKey = build::updatePublicKey;
};

UpdateSettings updateSettings() {
    UpdateSettings settings;
#ifdef PAVLUNE_UPDATE_SETTINGS_FROM_ENVIRONMENT
    auto from = [](const char* name, auto& field) {
        if (const char* value = std::getenv(name)) field = value;
    };
    from("PAVLUNE_TEST_UPDATE_API_URL", settings.checker.apiBaseUrl);
    from("PAVLUNE_TEST_UPDATE_OWNER", settings.checker.repoOwner);
    from("PAVLUNE_TEST_UPDATE_PUBLIC_KEY", settings.publicKey);
    if (const char* timeout = std::getenv("PAVLUNE_TEST_UPDATE_TIMEOUT")) settings.checker.timeoutSeconds = std::atof(timeout);
#endif
    return settings;
}

class SettingsWindow : public AppDelegate::Window {
public:
    void showWindow() override { controller_.showWindow(); }

private:
    SettingsWindowController controller_{LoginSwitch{[] { return LaunchAtLogin::isEnabled(); },
                                                     [](bool on) { LaunchAtLogin::setEnabled(on); }}};
};

// The update helper beside this program, as it was installed when the process started; a package keeps it with
// the programs only others run, in <prefix>/libexec/pavlune.
std::string updateHelperPath(const platform::MainBundle& bundle) {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (bundle.isSystemPackage()) {
        return (self.parent_path().parent_path() / "libexec" / "pavlune" / UpdateHelperProtocol::programName).string();
    }
    return (self.parent_path() / UpdateHelperProtocol::programName).string();
}

// Hands `command` to the running instance; nothing when it was delivered or none runs (`noInstance` says which),
// else the exit status after a line that says why.
std::optional<int> handOver(const std::string& command, bool* noInstance) {
    const auto directory = SingleInstanceLock::defaultDirectory();
    switch (InstanceChannel::send(command, directory)) {
        case InstanceChannel::Delivery::delivered:
            return std::nullopt;
        case InstanceChannel::Delivery::noInstance:
            *noInstance = true;
            return std::nullopt;
        case InstanceChannel::Delivery::failed:
            break;
    }
    std::fputs(CommandLine::unreachable(InstanceChannel::socketPath(directory)).c_str(), stderr);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv, argv + argc);
    // What only prints, or only reaches the running instance, ends before anything else is loaded or read:
    // `--switch` is run by a compositor's key binding on every press.
    const auto request = CommandLine::parse(arguments, {LinuxBundleInstaller::relaunchArgument});
    bool noInstance = false;
    switch (request.action) {
        case CommandLine::Action::usageError:
            std::fprintf(stderr, "pavlune: %s\n%s", request.problem.c_str(), CommandLine::usage().c_str());
            return 2;
        case CommandLine::Action::help:
            std::fputs(CommandLine::usage().c_str(), stdout);
            return 0;
        case CommandLine::Action::version: {
            const auto version = LinuxMainBundle().shortVersion().value_or(build::shortVersion);
            std::fputs(CommandLine::versionText(version, build::updateOwner, *build::updatePublicKey != '\0').c_str(),
                       stdout);
            return 0;
        }
        case CommandLine::Action::handOverSwitch:
            if (auto failed = handOver(request.reverse ? InstanceChannel::reverseSwitchCommand
                                                       : InstanceChannel::switchCommand,
                                       &noInstance)) {
                return *failed;
            }
            if (!noInstance) return 0;
            std::fputs(CommandLine::nothingToSwitchWith().c_str(), stderr);
            return 1;
        case CommandLine::Action::quit:
            if (auto failed = handOver(InstanceChannel::quitCommand, &noInstance)) return *failed;
            if (!noInstance) return 0;
            std::fprintf(stderr, "pavlune: Pavlune is not running.\n");
            return 1;
        case CommandLine::Action::settings:
            // With no instance to show them, this run becomes the switcher and shows them itself.
            if (auto failed = handOver(InstanceChannel::settingsCommand, &noInstance)) return *failed;
            if (!noInstance) return 0;
            break;
        case CommandLine::Action::run:
        case CommandLine::Action::login:
            break;
    }
    auto services = basicServices();
    if (!services.preferences) {
        std::fprintf(stderr, "pavlune: no configuration folder (set HOME or XDG_CONFIG_HOME)\n");
        return 1;
    }

    // The login switch prints one line and ends before any window or display is needed.
    if (request.action == CommandLine::Action::login) {
        platform::installServices(services);
        auto status = MenuBarBoot::handleLoginArguments(arguments, [](const std::string& line) {
            std::cout << line << std::endl;
        });
        return status.value_or(1);
    }

    // Another instance holding the lock is the one reason to stop here. A lock file that cannot be used is
    // reported and the switcher starts without it: refusing would leave the user with no switcher at all.
    // An instance started by a self-update waits for the one that started it to end.
    const bool afterUpdate = std::find(arguments.begin(), arguments.end(),
                                       LinuxBundleInstaller::relaunchArgument) != arguments.end();
    auto instance = SingleInstanceLock::acquire(std::nullopt, afterUpdate ? std::chrono::seconds(10)
                                                                          : std::chrono::seconds::zero());
    if (instance.outcome == SingleInstanceLock::Outcome::heldByAnotherInstance) {
        // Without a tray the running one has no menu to be found by: it shows its settings instead.
        if (!afterUpdate) InstanceChannel::send(InstanceChannel::reopenCommand, SingleInstanceLock::defaultDirectory());
        std::fprintf(stderr, "pavlune: %s; not starting a second one.\n", instance.description().c_str());
        return 1;
    }
    if (instance.outcome == SingleInstanceLock::Outcome::failed) {
        services.log->write("[Pavlune] Starting without the single-instance guard: " + instance.description());
    }

    // The backend is chosen once, from the session; Qt is told to speak the same window system, so that in a
    // Wayland session nothing goes through Xwayland.
    const auto windowSystem = SessionWindowSystem::fromProcessEnvironment();
    if (!windowSystem.kind) {
        services.log->write("[Pavlune] " + windowSystem.problem);
        return 1;
    }
    const bool onWayland = *windowSystem.kind == SessionWindowSystem::Kind::wayland;
    // The switcher's own Wayland connection (its surfaces and the gesture's keyboard, beside Qt's), made before
    // Qt's: a compositor out of reach is said in one line, not in Qt's words as it aborts.
    std::shared_ptr<wayland::WaylandDisplay> waylandDisplay;
    if (onWayland) {
        waylandDisplay = wayland::WaylandDisplay::connect(nullptr);
        if (!waylandDisplay) {
            services.log->write("[Pavlune] The Wayland compositor cannot be reached; quitting");
            return 1;
        }
    }
    ::setenv("QT_QPA_PLATFORM", onWayland ? "wayland" : "xcb", 1);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pavlune"));
    QApplication::setQuitOnLastWindowClosed(false);
    QtImage::setResolver(&QtDesktopIcons::icon);

    // Without the X server there is nothing left to switch: one line, what the user changed is kept, and out,
    // without the termination sequence (its grabs went with the server) and without waiting on anything.
    DisplayConnectionLoss::setHandler([log = services.log, onWayland] {
        log->write(onWayland ? "[Pavlune] The connection to the Wayland compositor was lost; quitting"
                             : "[Pavlune] The connection to the X server was lost; quitting");
        if (platform::services().preferences) {
            Settings::shared().writePendingChanges();
            Settings::shared().synchronize();
        }
        std::fflush(nullptr);
        std::_Exit(1);
    });
    if (!onWayland) QtDisplayLoss::install();

    auto fdLoop = std::make_shared<QtFdEventLoop>();
    // A termination signal runs the same sequence as the Quit item, from the event loop.
    auto terminationSignals = TerminationSignals::install(fdLoop, [log = services.log](int signal) {
        log->write(std::string("[Pavlune] ") + TerminationSignals::name(signal) + " received; quitting");
        QApplication::quit();
    });
    if (!terminationSignals) {
        services.log->write("[Pavlune] Termination signals cannot be caught; they end the process at once");
    }
    std::optional<WindowSystemParts> system;
    // Where the compositor runs the hotkey itself, its `pavlune --switch` launches arrive here.
    std::shared_ptr<wayland::CommandKeySource> commandKeys;
    if (onWayland) {
        waylandDisplay->attach(fdLoop);
        waylandDisplay->onLost = [](const std::string&) { DisplayConnectionLoss::report(); };
        if (wayland::SwayIpc::socketFromEnvironment()) {
            system = swayParts(fdLoop, waylandDisplay);
            if (!system) {
                services.log->write("[Pavlune] sway's IPC socket cannot be reached; quitting");
                return 1;
            }
        } else {
            system = kwinParts(waylandDisplay, commandKeys);
            if (!system) system = layerShellParts(waylandDisplay, commandKeys);
        }
        if (!system) {
            services.log->write("[Pavlune] " + compositorName() +
                                " is not supported yet: it offers neither sway's IPC nor the layer shell and "
                                "foreign-toplevel protocols that Pavlune needs under Wayland.");
            return 1;
        }
    } else {
        system = x11Parts(fdLoop);
    }
    services.scheduler = std::make_shared<QtScheduler>();
    services.workspace = system->workspace;
    services.windows = system->windows;
    services.eventTaps = system->eventTaps;
    services.permissions = system->permissions;
    services.alerts = std::make_shared<QtAlerts>();
    services.statusBar = std::make_shared<QtStatusBar>();
    const auto update = updateSettings();
    UpdateChecker::resetShared(update.checker);
    const std::string version = services.mainBundle->shortVersion().value_or(build::shortVersion);
    // Downloads, unpacking and signature checks run in the helper beside this program, so the libraries behind
    // them are loaded only for as long as an update is checked.
    const std::string helper = updateHelperPath(*services.mainBundle);
    services.http = std::make_shared<HelperHttpClient>(services.scheduler, helper, "Pavlune/" + version + " (Linux)");
    services.progressSheets = std::make_shared<QtProgressSheets>();
    services.bundleInstaller = std::make_shared<LinuxBundleInstaller>(update.publicKey, helper);
    // The badge titles come from the same desktop files the workspace already indexed.
    auto badgeOptions = UnityLauncherBadgeSource::Options::fromEnvironment();
    if (system->desktopFiles) badgeOptions.desktopFiles = system->desktopFiles;
    services.dockBadges = std::make_shared<UnityLauncherBadgeSource>(badgeOptions);
    services.secureInput = system->secureInput;
    DBusScreenLock::Options lockOptions;
    lockOptions.grabCoversEveryMonitor = system->grabCoversEveryMonitor;
    services.screenLock = std::make_shared<DBusScreenLock>(std::move(lockOptions));
    services.passwordFields = std::make_shared<AtspiPasswordFields>();
    services.notifications = std::make_shared<FreedesktopNotifications>();
    services.desktopShortcuts = system->desktopShortcuts;
    platform::installServices(services);
    system->startNotices();

    std::string channelProblem;
    auto channel = InstanceChannel::listen(fdLoop, SingleInstanceLock::defaultDirectory(), &channelProblem);
    if (!channel) services.log->write("[Pavlune] Later launches cannot reach this one: " + channelProblem);

    auto panel = std::make_shared<SwitcherPanel>(system->panelDesktop);
    system->connectPanel(panel);
    AppDelegate::Parts parts;
    parts.panel = panel;
    parts.makeSettingsWindow = [] { return std::make_shared<SettingsWindow>(); };
    parts.terminateApplication = [] { QApplication::quit(); };
    parts.printLine = [](const std::string& line) { std::cout << line << std::endl; };
    auto delegate = AppDelegate::create(std::move(parts));
    if (channel) {
        channel->onCommand = [keys = std::weak_ptr<wayland::CommandKeySource>(commandKeys),
                              weak = std::weak_ptr<AppDelegate>(delegate), log = services.log,
                              told = false](const std::string& command) mutable {
            if (command == InstanceChannel::settingsCommand) {
                if (auto delegate = weak.lock()) delegate->showSettings();
                return;
            }
            if (command == InstanceChannel::reopenCommand) {
                if (QSystemTrayIcon::isSystemTrayAvailable()) {
                    return log->write("[Pavlune] Launched again; its menu in the tray is where to find it");
                }
                log->write("[Pavlune] Launched again with no tray to show the menu on; showing the settings");
                if (auto delegate = weak.lock()) delegate->showSettings();
                return;
            }
            if (command == InstanceChannel::quitCommand) {
                log->write("[Pavlune] Asked to quit by a later launch");
                return QApplication::quit();
            }
            const bool isSwitch = command == InstanceChannel::switchCommand ||
                                  command == InstanceChannel::reverseSwitchCommand;
            if (!isSwitch) return;
            if (auto source = keys.lock()) return source->hotkeyPressed(command == InstanceChannel::reverseSwitchCommand);
            if (!told) {
                told = true;
                log->write("[Pavlune] `pavlune --switch` is not needed here: Pavlune holds the hotkey itself");
            }
        };
        channel->onRefused = [log = services.log](const std::string& why) {
            log->write("[Pavlune] Instance channel: " + why);
        };
    }

    // The tray coming and going while the switcher runs: the XEmbed tray's selection on X11, the StatusNotifierItem
    // watcher on the session bus under Wayland.
    std::unique_ptr<X11TrayWatch> xTray;
    std::unique_ptr<StatusNotifierHostWatch> sniHost;
    auto trayChanged = [weak = std::weak_ptr<AppDelegate>(delegate)](bool available, bool iconNeedsRestart) {
        if (auto delegate = weak.lock()) delegate->trayAvailabilityChanged(available, iconNeedsRestart);
    };
    if (onWayland) {
        // Qt looks for a StatusNotifierItem watcher once, at the first tray icon: one that comes later gets the icon
        // at the next start.
        sniHost = StatusNotifierHostWatch::start([trayChanged](bool available) { trayChanged(available, true); });
    } else {
        // Qt docks the icon in a new XEmbed tray by itself.
        xTray = X11TrayWatch::open(*fdLoop, [trayChanged](bool available) { trayChanged(available, false); });
    }

    // Held weakly: the connection dies with `app`, and the delegate's tray menu must go before `app` does.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [weak = std::weak_ptr<AppDelegate>(delegate)] {
        if (auto delegate = weak.lock()) delegate->applicationWillTerminate();
    });
    int earlyExit = -1;
    QTimer::singleShot(0, [&] {
        if (auto status = delegate->applicationDidFinishLaunching(arguments)) {
            earlyExit = *status;
            QApplication::exit(*status);
        } else if (request.action == CommandLine::Action::settings) {
            delegate->showSettings();
        }
    });
    const int status = app.exec();
    xTray.reset();
    sniHost.reset();
    system->stopNotices();
    // Their bus connections must close while the application object still exists.
    for (auto* installed : {&services, &platform::services()}) {
        installed->notifications.reset();
        installed->passwordFields.reset();
        installed->screenLock.reset();
    }
    return earlyExit >= 0 ? earlyExit : status;
}
