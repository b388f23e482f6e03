// What one managed top-level window says about itself: owner pid, type, state, class.
#pragma once

#include <sys/types.h>
#include <xcb/xcb.h>

#include <optional>
#include <string>

namespace pavlune::platform::x11 {

struct X11WindowInfo {
    enum class Kind { normal, dialog, floating, other };

    xcb_window_t window = XCB_NONE;
    // Whose window it is: the local process behind the connection, or, for a client of another machine (or
    // one whose process cannot be known), an identifier of the connection itself that is never a process id
    // (process ids are positive, these are not). Nothing when neither can be told.
    std::optional<pid_t> pid;
    bool isLocalProcess = true;
    std::optional<std::string> clientMachine;  // WM_CLIENT_MACHINE
    std::optional<Kind> kind;       // nothing when the type could not be read
    std::optional<bool> isHidden;   // _NET_WM_STATE_HIDDEN; nothing when the state could not be read
    bool skipsTaskbar = false;
    std::string wmInstance;
    std::string wmClass;
    std::optional<std::string> gtkApplicationId;
    std::optional<std::string> kdeDesktopFile;

    // _NET_WM_WINDOW_TYPE_NORMAL, or no type and not transient.
    bool isStandard() const { return kind == Kind::normal; }
};

}  // namespace pavlune::platform::x11
