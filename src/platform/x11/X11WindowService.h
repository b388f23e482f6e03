// The managed windows of a process (front to back, or for switching most recently focused first) and their
// pictures, over a connection of its own.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/WindowFocusHistory.h"
#include "platform/WindowService.h"
#include "platform/x11/X11ClientScanner.h"
#include "platform/x11/X11RunningApplication.h"
#include "platform/x11/X11WindowPictures.h"

namespace pavlune::platform::x11 {

// Safe from any thread; calls run concurrently on one thread-safe connection, opened on first use
// and reopened after it broke.
class X11WindowService : public WindowService {
public:
    // `owners`: a workspace's record of which process owns each window; with it only the windows that may be the
    // application's own are described (each description costs the server an X-Resource query). `focusHistory`:
    // the workspace's record of the focus, which orders the windows offered for switching.
    explicit X11WindowService(std::string display = {},
                              std::shared_ptr<const X11RunningApplication::WindowOwners> owners = nullptr,
                              std::shared_ptr<const WindowFocusHistory> focusHistory = nullptr)
        : display_(std::move(display)), owners_(std::move(owners)), focusHistory_(std::move(focusHistory)) {}

    std::optional<std::vector<std::shared_ptr<AppWindow>>> windowsOf(pid_t pid, double timeoutSeconds) override;
    // Normal windows and dialogs the taskbar lists, with their titles and desktops; their pictures are prepared.
    std::optional<std::vector<AppWindowRef>> switchableWindowsOf(pid_t pid, double timeoutSeconds) override;
    ImageRef pictureOf(std::uint64_t window, int maxWidth, int maxHeight) override;
    // Window descriptions made so far (each one costs an X-Resource query).
    std::uint64_t windowsDescribed();

private:
    struct Connection {
        std::shared_ptr<X11ClientScanner> scanner;
        std::shared_ptr<X11WindowPictures> pictures;
    };
    Connection connection();
    // The process's windows, front to back.
    std::optional<std::vector<X11WindowInfo>> describedWindows(const Connection& connection, pid_t pid,
                                                               EwmhConnection::Clock::time_point deadline);

    std::string display_;
    std::shared_ptr<const X11RunningApplication::WindowOwners> owners_;
    std::shared_ptr<const WindowFocusHistory> focusHistory_;
    std::mutex mutex_;
    Connection connection_;
};

}  // namespace pavlune::platform::x11
