// Whether an XEmbed system tray runs on the display, followed as it changes: the owner of the
// _NET_SYSTEM_TRAY_S<screen> selection, which announces itself with a MANAGER message to the root window and goes
// with its window. On a connection of its own, driven by the application's event loop.
#pragma once

#include <xcb/xcb.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/posix/FdEventLoop.h"
#include "platform/x11/XcbConnection.h"

namespace pavlune::platform::x11 {

class X11TrayWatch {
public:
    // Nothing when the display cannot be opened. `onChanged` runs on the loop's thread when a tray comes or goes.
    static std::unique_ptr<X11TrayWatch> open(posix::FdEventLoop& loop, std::function<void(bool available)> onChanged,
                                              const std::optional<std::string>& displayName = std::nullopt);
    bool available() const { return owner_ != XCB_WINDOW_NONE; }

private:
    X11TrayWatch(std::unique_ptr<XcbConnection> connection, std::function<void(bool)> onChanged);
    // Reads the selection's owner and watches its window for its end.
    void track();
    void drain();

    std::unique_ptr<XcbConnection> connection_;
    std::function<void(bool)> onChanged_;
    xcb_atom_t selection_ = XCB_ATOM_NONE;
    xcb_atom_t manager_ = XCB_ATOM_NONE;
    xcb_window_t owner_ = XCB_WINDOW_NONE;
    std::unique_ptr<posix::FdEventLoop::Watch> watch_;
};

}  // namespace pavlune::platform::x11
