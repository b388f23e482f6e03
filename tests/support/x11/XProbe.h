// A test's own X connection: reads the display as a pager would and waits on X events with a deadline.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pavlune::test {

struct Rect {
    int x, y, width, height;
};

struct EventDeleter {
    void operator()(xcb_generic_event_t* event) const;
};
using XEvent = std::unique_ptr<xcb_generic_event_t, EventDeleter>;

class XProbe {
public:
    // Listens to the root window's structure, substructure and properties from the start.
    explicit XProbe(const std::string& display);
    ~XProbe();
    XProbe(const XProbe&) = delete;
    XProbe& operator=(const XProbe&) = delete;

    bool isOpen() const { return root_ != XCB_NONE; }
    xcb_connection_t* connection() const { return c_; }
    xcb_window_t root() const { return root_; }
    int fd() const { return xcb_get_file_descriptor(c_); }

    xcb_atom_t atom(const std::string& name);
    std::vector<std::uint32_t> cardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type);
    std::vector<std::uint32_t> cardinals(xcb_window_t window, const std::string& property, xcb_atom_t type);

    // EWMH and ICCCM state.
    std::optional<xcb_window_t> activeWindow();
    std::vector<std::uint32_t> clientList();
    // The managed windows whose _NET_WM_PID is `pid`: an application's alerts and dialogs.
    std::vector<xcb_window_t> clientsOf(pid_t pid);
    bool isManaged(xcb_window_t window);
    // _NET_CLIENT_LIST_STACKING, bottom to top.
    std::vector<std::uint32_t> stackingOrder();
    // The window holding the keyboard focus: a client, a frame of the manager's, or nothing.
    xcb_window_t inputFocus();
    // ICCCM WM_STATE: 1 normal, 3 iconic.
    std::optional<std::uint32_t> wmState(xcb_window_t window);
    bool isIconic(xcb_window_t window) { return wmState(window) == 3u; }
    // WM_CLASS as (instance, class); empty strings when unset.
    std::pair<std::string, std::string> wmClass(xcb_window_t window);
    std::optional<xcb_window_t> selectionOwner(const std::string& selection);

    // The window tree.
    std::vector<xcb_window_t> children(xcb_window_t window);
    std::vector<xcb_window_t> descendants(xcb_window_t window);
    xcb_window_t parent(xcb_window_t window);
    std::optional<Rect> rootGeometry(xcb_window_t window);
    // Mapped override-redirect top-level windows (menus, the switcher panel).
    std::vector<xcb_window_t> mappedPopups();
    std::vector<xcb_window_t> mappedPopupsOf(pid_t pid);
    std::vector<Rect> popups(const std::string& instance);
    // The first window of class `instance` that sits inside a window of class `hostClass` (a docked tray icon).
    std::optional<xcb_window_t> embeddedWindow(const std::string& instance, const std::string& hostClass);

    // Asks the window manager to activate `window`, as a pager does.
    void requestActivation(xcb_window_t window);
    // A client message to the window manager (on the root), as a pager sends it: `type` about `window`.
    void sendToManager(xcb_window_t window, const std::string& type, std::vector<std::uint32_t> data);
    // The screen's pixels in the rectangle, 0xRRGGBB each, row by row; empty when they cannot be read.
    std::vector<std::uint32_t> pixels(const Rect& area);

    // Events of `window` (its properties and structure) wake waits from now on.
    void watch(xcb_window_t window);
    // Ownership changes of the selection (XFixes) wake waits from now on.
    void watchSelection(const std::string& selection);
    // Every drawing into `window` (Damage) wakes waits and counts from now on.
    void watchDrawing(xcb_window_t window);
    int drawings() const { return drawings_; }

    // Re-checks `condition` after each batch of events the probe listens to, or of the extra descriptors,
    // until it holds (true) or the timeout passes (false).
    bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
                   const std::vector<int>& extraFds = {});
    // The next event, read or queued; nothing once the deadline passes or the connection broke.
    XEvent nextEvent(std::chrono::steady_clock::time_point deadline);
    // One round trip: everything sent before has been handled by the server.
    void sync();

private:
    xcb_connection_t* c_;
    xcb_window_t root_ = XCB_NONE;
    std::uint8_t xfixesEventBase_ = 0;
    std::uint8_t damageEventBase_ = 0;
    std::uint32_t damage_ = 0;
    int drawings_ = 0;
    std::map<std::string, xcb_atom_t> atoms_;

    // Counts what the waits read before they drop it.
    void note(xcb_generic_event_t* event);
};

}  // namespace pavlune::test
