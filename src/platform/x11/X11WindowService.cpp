// Listing an application's windows from _NET_CLIENT_LIST_STACKING within a time limit, and their pictures.
#include "platform/x11/X11WindowService.h"

#include "platform/x11/X11AppWindow.h"

namespace pavlune::platform::x11 {

// Answers questions about a process's windows over one shared connection, opened when first needed
// and replaced once it has an error. Each public call fixes its deadline where it has one, takes
// its own copy of the scanner and pictures pair, and works on that without the lock, so a
// replacement made by another thread does not pull the connection from under it. Both listings go
// through describedWindows and then differ in what they keep and how they order it. A failed open
// leaves the scanner null, so the next call tries again.
X11WindowService::Connection X11WindowService::connection() {
    std::lock_guard lock(mutex_);
    if (!connection_.scanner || connection_.scanner->connection()->hasError()) {
        auto ewmh = EwmhConnection::open(display_);
        connection_.scanner = ewmh ? std::make_shared<X11ClientScanner>(ewmh) : nullptr;
        // Replaced together with the scanner, since redirections belong to the connection that
        // asked for them and end with it.
        connection_.pictures = ewmh ? std::make_shared<X11WindowPictures>(ewmh) : nullptr;
    }
    return connection_;
}

std::uint64_t X11WindowService::windowsDescribed() {
    std::lock_guard lock(mutex_);
    return connection_.scanner ? connection_.scanner->windowsDescribed() : 0;
}

std::optional<std::vector<X11WindowInfo>> X11WindowService::describedWindows(
    const Connection& connection, pid_t pid, EwmhConnection::Clock::time_point deadline) {
    auto& scanner = connection.scanner;
    auto stacking = scanner->clientList(true, deadline);
    if (!stacking) return std::nullopt;
    // Right after an activation the window manager is at work on the same server: ask it as little as possible.
    auto infos = scanner->describe(owners_ ? owners_->candidates(*stacking, pid) : *stacking, deadline);
    // Past the deadline some descriptions may be lacking, so no answer is given rather than a
    // partial list.
    if (EwmhConnection::Clock::now() > deadline) return std::nullopt;
    std::vector<X11WindowInfo> mine;
    // The stacking list runs from bottom to top; read backwards, it puts the front window first.
    for (auto it = infos.rbegin(); it != infos.rend(); ++it) {
        // The candidates may include windows of others, so the pid is still compared; a window
        // without a known pid never matches.
        if (it->pid == pid) mine.push_back(std::move(*it));
    }
    return mine;
}

std::optional<std::vector<std::shared_ptr<AppWindow>>> X11WindowService::windowsOf(pid_t pid, double timeoutSeconds) {
    auto deadline = EwmhConnection::deadlineIn(timeoutSeconds);
    auto connection = this->connection();
    if (!connection.scanner) return std::nullopt;
    auto infos = describedWindows(connection, pid, deadline);
    // Nothing means the windows could not be read in time; an empty list means the process has
    // none.
    if (!infos) return std::nullopt;
    std::vector<std::shared_ptr<AppWindow>> windows;
    for (const auto& info : *infos) windows.push_back(std::make_shared<X11AppWindow>(connection.scanner->connection(), info));
    return windows;
}

std::optional<std::vector<AppWindowRef>> X11WindowService::switchableWindowsOf(pid_t pid, double timeoutSeconds) {
    auto deadline = EwmhConnection::deadlineIn(timeoutSeconds);
    auto connection = this->connection();
    if (!connection.scanner) return std::nullopt;
    auto infos = describedWindows(connection, pid, deadline);
    if (!infos) return std::nullopt;
    auto& ewmh = *connection.scanner->connection();
    std::vector<AppWindowRef> windows;
    std::vector<xcb_window_t> ids;
    for (const auto& info : *infos) {
        const bool offered = info.kind == X11WindowInfo::Kind::normal || info.kind == X11WindowInfo::Kind::dialog;
        if (!offered || info.skipsTaskbar) continue;
        windows.push_back(std::make_shared<X11AppWindow>(connection.scanner->connection(), info,
                                                         X11AppWindow::readDetails(ewmh, info.window, deadline)));
        ids.push_back(info.window);
    }
    // Checked again because reading the details of each window takes time of its own.
    if (EwmhConnection::Clock::now() > deadline) return std::nullopt;
    // Redirected now, so their clients have painted them by the time the pictures are taken.
    if (connection.pictures) connection.pictures->prepare(ids);
    return focusHistory_ ? focusHistory_->ordered(std::move(windows)) : windows;
}

ImageRef X11WindowService::pictureOf(std::uint64_t window, int maxWidth, int maxHeight) {
    auto connection = this->connection();
    // X identifiers have 32 bits: a larger number is refused, as cutting it down could name some
    // other window.
    if (!connection.pictures || window > 0xFFFFFFFFu) return nullptr;
    return connection.pictures->picture(static_cast<xcb_window_t>(window), maxWidth, maxHeight);
}

}  // namespace pavlune::platform::x11
