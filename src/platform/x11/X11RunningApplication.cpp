// Identity, icon, activation and polite quit of one X11 application.
#include "platform/x11/X11RunningApplication.h"

#include <algorithm>

#include "platform/freedesktop/DesktopImage.h"
#include "platform/posix/LinuxProcessTable.h"
#include "platform/x11/X11AppWindow.h"
#include "platform/x11/NetWmIcon.h"

namespace pavlune::platform::x11 {
namespace {

// Seconds one call may spend on the X server: icon(), activate() and terminate() each take one
// deadline from it and pass it to their reads, so an application with many windows gets no longer
// than one with a single window.
constexpr double requestSeconds = 1.0;
constexpr std::uint32_t maxIconItems = 1u << 21;  // 8 MiB of pixels

}  // namespace

// The descriptions are borrowed for the length of the constructor only; what must outlive it is
// copied into members, with windows_ keeping the client-list order.
X11RunningApplication::X11RunningApplication(std::shared_ptr<const Context> context, pid_t pid,
                                             const std::vector<X11WindowInfo>& windows)
    : context_(std::move(context)), pid_(pid) {
    // All the windows share one pid, so the first speaks for the rest; without windows the process
    // counts as local.
    isLocal_ = windows.empty() || windows.front().isLocalProcess;
    std::vector<const X11WindowInfo*> ordered;
    for (const auto& w : windows) {
        windows_.push_back(w.window);
        ordered.push_back(&w);
    }
    // Stable, so client-list order survives within each group: dialog, main A, main B becomes main
    // A, main B, dialog. A main window thus decides the desktop entry, the fallback name and the
    // icon before a dialog can.
    std::stable_partition(ordered.begin(), ordered.end(), [](const X11WindowInfo* w) { return w->isStandard(); });
    for (const auto* w : ordered) iconWindows_.push_back(w->window);

    freedesktop::DesktopFileIndex::AppRef desktop;
    for (const auto* w : ordered) {
        desktop = context_->desktopFiles->match(
            {w->wmInstance, w->wmClass, w->gtkApplicationId, w->kdeDesktopFile});
        if (desktop) break;
    }
    if (desktop) {
        bundleIdentifier_ = desktop->id;
        name_ = desktop->entry.name(context_->locales);
        iconName_ = desktop->entry.icon();
    }
    // Without a name from a desktop entry, the first non-empty class is used; if every class is
    // empty, the name stays unset.
    if (!name_) {
        for (const auto* w : ordered) {
            if (!w->wmClass.empty()) {
                name_ = w->wmClass;
                break;
            }
        }
    }

    // One window must meet both conditions: a standard window that skips the taskbar plus a dialog
    // that doesn't still make an accessory, as does an empty list.
    bool regular = std::any_of(windows.begin(), windows.end(),
                               [](const X11WindowInfo& w) { return w.isStandard() && !w.skipsTaskbar; });
    // This process never counts as a regular application of its own workspace.
    policy_ = regular && pid_ != context_->ownPid ? ActivationPolicy::regular : ActivationPolicy::accessory;
    // A remote client's pid belongs to another machine, and looking it up here could describe an
    // unrelated process.
    if (isLocal_) {
        launchDate_ = posix::LinuxProcessTable::launchDate(pid_);
        bundlePath_ = posix::LinuxProcessTable().executablePath(pid_);
    }
}

// The lock is held through the whole lookup, X reads included, so a second caller waits and gets
// the same result. The flag is set before the search, which makes a failed search final too: the
// null icon is not retried.
ImageRef X11RunningApplication::icon() const {
    std::lock_guard lock(iconMutex_);
    if (iconLoaded_) return icon_;
    iconLoaded_ = true;
    if (iconName_) {
        if (auto path = context_->icons->resolve(*iconName_)) {
            icon_ = iconName_->front() == '/' ? freedesktop::DesktopImage::file(*path) : freedesktop::DesktopImage::themeIcon(*iconName_, path);
            return icon_;
        }
    }
    auto& c = *context_->scanner->connection();
    auto deadline = EwmhConnection::deadlineIn(requestSeconds);
    for (auto window : iconWindows_) {
        auto property = c.readProperty(window, c.ewmh()->_NET_WM_ICON, XCB_ATOM_CARDINAL, maxIconItems, deadline);
        if (!property) continue;
        auto items = property->items32();
        // The first window with a decodable picture ends the search, even if a later window
        // carries a bigger one; the choice by size is made within one property.
        if (auto decoded = NetWmIcon::largest(items)) {
            icon_ = freedesktop::DesktopImage::pixels({decoded->width, decoded->height}, std::move(decoded->argb));
            return icon_;
        }
    }
    // A theme this lookup does not know may still have it; the views try the name.
    if (iconName_ && iconName_->front() != '/') icon_ = freedesktop::DesktopImage::themeIcon(*iconName_, std::nullopt);
    return icon_;
}

// Replaces the whole map, so a window absent from the new one becomes unknown again and is a
// candidate for every pid.
void X11RunningApplication::WindowOwners::assign(const std::map<xcb_window_t, std::optional<pid_t>>& owners) {
    std::lock_guard lock(mutex_);
    owners_ = owners;
}

// With owners {1: 100, 2: 200, 3: none}, asking for pid 100 among 1, 2, 3, 4 gives 1, 3, 4. The
// order of `windows` is kept.
std::vector<xcb_window_t> X11RunningApplication::WindowOwners::candidates(const std::vector<xcb_window_t>& windows,
                                                                          pid_t pid) const {
    std::lock_guard lock(mutex_);
    std::vector<xcb_window_t> result;
    for (auto window : windows) {
        auto it = owners_.find(window);
        // A window of another process stays that process's; one not heard of yet, or of no known owner, may be ours.
        if (it == owners_.end() || !it->second || *it->second == pid) result.push_back(window);
    }
    return result;
}

std::vector<X11WindowInfo> X11RunningApplication::currentWindows(EwmhConnection::Clock::time_point deadline,
                                                                 bool stacking) const {
    std::vector<X11WindowInfo> mine;
    auto list = context_->scanner->clientList(stacking, deadline);
    if (!list) return mine;
    // Each description costs an X-Resource query: only the windows that can be ours are described.
    const auto candidates = context_->owners ? context_->owners->candidates(*list, pid_) : *list;
    for (auto& info : context_->scanner->describe(candidates, deadline)) {
        // Candidates include windows of undecided ownership, so the pid just read has the last
        // word.
        if (info.pid == pid_) mine.push_back(std::move(info));
    }
    return mine;
}

// True means the request went out on a working connection, not that the manager has obeyed.
bool X11RunningApplication::activate(std::optional<std::uint32_t> eventTime) {
    auto deadline = EwmhConnection::deadlineIn(requestSeconds);
    auto windows = currentWindows(deadline, true);
    auto& c = *context_->scanner->connection();
    // The topmost window in sight on this desktop, else the topmost in sight on another one, whose desktop is then
    // shown first: managers refuse (or only mark) an activation across desktops.
    const X11WindowInfo* target = nullptr;
    std::optional<X11AppWindow::Details> targetDetails;
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        // A window whose hidden state is unknown is treated as visible.
        if (!it->isStandard() || it->isHidden.value_or(false)) continue;
        auto details = X11AppWindow::readDetails(c, it->window, deadline);
        // From the top down, A and B elsewhere and C here: A is taken, B doesn't replace it, C
        // does and ends the loop. Without C, A remains. The details are read only once a target
        // exists, as the first test short-circuits.
        if (!target || (targetDetails->isOnOtherDesktop && !details.isOnOtherDesktop)) {
            target = &*it;
            targetDetails = std::move(details);
        }
        if (!targetDetails->isOnOtherDesktop) break;
    }
    if (!target) return false;
    // Both properties are requested ahead of the activation and collected after the flush, so
    // reading them doesn't hold the activation back.
    auto hints = c.requestProperty(target->window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 9);
    auto protocols = c.requestProperty(target->window, c.atoms().wmProtocols, XCB_ATOM_ATOM, 32);
    const xcb_timestamp_t time = eventTime ? *eventTime : c.serverTime(deadline);
    // A window elsewhere whose desktop number is unknown gets the plain request below.
    if (targetDetails->isOnOtherDesktop && targetDetails->desktop) {
        X11AppWindow::activateOnDesktop(context_->scanner->connection(), target->window, *targetDetails->desktop, time);
    } else {
        xcb_ewmh_request_change_active_window(c.ewmh(), c.screenNumber(), target->window,
                                              XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER, time, XCB_NONE);
    }
    c.flush();
    const bool takesFocus = acceptsFocus(c.property(hints, deadline), c.property(protocols, deadline),
                                         c.atoms().wmTakeFocus);
    // Tested after the replies are collected, so a connection lost while waiting also counts as
    // failure and no activation is announced.
    if (c.hasError()) return false;
    if (context_->onActivationRequested) context_->onActivationRequested(pid_, target->window, takesFocus);
    return true;
}

bool X11RunningApplication::acceptsFocus(const std::optional<EwmhConnection::Property>& hints,
                                         const std::optional<EwmhConnection::Property>& protocols,
                                         xcb_atom_t takeFocus) {
    // ICCCM: without the input hint a window takes input; with input false only WM_TAKE_FOCUS lets it.
    constexpr std::uint32_t inputHint = 1;
    auto fields = hints ? hints->items32() : std::vector<std::uint32_t>{};
    // Fields {1, 0} refuse input and go on to the protocol test; {2, 0} don't, because the input
    // bit is unset and the second field then means nothing.
    if (fields.size() < 2 || !(fields[0] & inputHint) || fields[1] != 0) return true;
    auto atoms = protocols ? protocols->items32() : std::vector<std::uint32_t>{};
    // Without a known atom the answer is no, so a zero in the list can't pass for a match.
    return takeFocus != XCB_NONE && std::find(atoms.begin(), atoms.end(), takeFocus) != atoms.end();
}

bool X11RunningApplication::terminate() {
    auto deadline = EwmhConnection::deadlineIn(requestSeconds);
    auto windows = currentWindows(deadline, false);
    if (windows.empty()) return false;
    auto& c = *context_->scanner->connection();
    xcb_timestamp_t time = c.serverTime(deadline);
    const bool managerCloses = c.wmSupports(c.ewmh()->_NET_CLOSE_WINDOW, deadline);
    bool sent = false;
    // The request stands left of ||, so it is made for every window; the other way round, the
    // first success would skip the rest.
    for (const auto& w : windows) sent = X11AppWindow::requestClose(c, w.window, time, managerCloses, deadline) || sent;
    c.flush();
    return sent && !c.hasError();
}

}  // namespace pavlune::platform::x11
