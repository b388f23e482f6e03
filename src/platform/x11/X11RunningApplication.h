// One application of the X11 workspace: a process and the managed windows it owns.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Workspace.h"
#include "platform/freedesktop/DesktopFileIndex.h"
#include "platform/freedesktop/IconThemeLookup.h"
#include "platform/x11/X11ClientScanner.h"

namespace pavlune::platform::x11 {

class X11RunningApplication : public RunningApplication {
public:
    // Which process owns each managed window, as the workspace's notices last found it. Any thread.
    class WindowOwners {
    public:
        void assign(const std::map<xcb_window_t, std::optional<pid_t>>& owners);
        // Of `windows`, those that may belong to `pid`: its own, and the ones not yet told apart.
        std::vector<xcb_window_t> candidates(const std::vector<xcb_window_t>& windows, pid_t pid) const;

    private:
        mutable std::mutex mutex_;
        std::map<xcb_window_t, std::optional<pid_t>> owners_;
    };

    // What every application of one workspace shares.
    struct Context {
        std::shared_ptr<X11ClientScanner> scanner;
        std::shared_ptr<freedesktop::DesktopFileIndex> desktopFiles;
        std::shared_ptr<freedesktop::IconThemeLookup> icons;
        std::vector<std::string> locales;
        pid_t ownPid = 0;
        // Lets an application describe only its own windows, not every window on the screen.
        std::shared_ptr<WindowOwners> owners = std::make_shared<WindowOwners>();
        // Main thread: an activation was asked for `window` of application `pid`; `takesFocus` is false for a
        // window that accepts no keyboard input, which the manager raises but never makes active.
        std::function<void(pid_t pid, xcb_window_t window, bool takesFocus)> onActivationRequested;
    };

    // `windows`: the descriptions of the windows this pid owns, in client-list order.
    X11RunningApplication(std::shared_ptr<const Context> context, pid_t pid, const std::vector<X11WindowInfo>& windows);

    pid_t processIdentifier() const override { return pid_; }
    std::optional<std::string> localizedName() const override { return name_; }
    // The theme icon of the desktop entry when a file is found for it, else the largest
    // _NET_WM_ICON of its windows; read once, on first use.
    ImageRef icon() const override;
    std::optional<std::string> bundlePath() const override { return bundlePath_; }
    std::optional<std::string> bundleIdentifier() const override { return bundleIdentifier_; }
    ActivationPolicy activationPolicy() const override { return policy_; }
    std::optional<double> launchDate() const override { return launchDate_; }
    bool hasLocalProcess() const override { return isLocal_; }
    // _NET_ACTIVE_WINDOW (source: pager) on its topmost non-minimised standard window, stamped with the
    // event time (the server's current time when none is given); false when it has none. The focus is never
    // forced onto a window whose hints refuse keyboard input.
    bool activate(std::optional<std::uint32_t> eventTime = std::nullopt) override;
    // A close request to each of its windows: _NET_CLOSE_WINDOW, or WM_DELETE_WINDOW when the
    // window manager lacks it.
    bool terminate() override;

    // The windows it owned when it was described.
    const std::vector<xcb_window_t>& windows() const { return windows_; }
    // The Icon= of its desktop entry.
    const std::optional<std::string>& iconName() const { return iconName_; }

    // Whether a window with these WM_HINTS and WM_PROTOCOLS takes keyboard input when activated.
    static bool acceptsFocus(const std::optional<EwmhConnection::Property>& hints,
                             const std::optional<EwmhConnection::Property>& protocols, xcb_atom_t takeFocus);

private:
    std::vector<X11WindowInfo> currentWindows(EwmhConnection::Clock::time_point deadline, bool stacking) const;

    std::shared_ptr<const Context> context_;
    pid_t pid_;
    bool isLocal_ = true;
    std::vector<xcb_window_t> windows_;
    std::vector<xcb_window_t> iconWindows_;  // standard windows first
    std::optional<std::string> name_;
    std::optional<std::string> bundleIdentifier_;
    std::optional<std::string> bundlePath_;
    std::optional<std::string> iconName_;
    std::optional<double> launchDate_;
    ActivationPolicy policy_ = ActivationPolicy::accessory;

    mutable std::mutex iconMutex_;
    mutable bool iconLoaded_ = false;
    mutable ImageRef icon_;
};

}  // namespace pavlune::platform::x11
