// Minimise, activate and raise requests for one managed window.
#include "platform/x11/X11AppWindow.h"

#include <xcb/xcb_icccm.h>

namespace pavlune::platform::x11 {
namespace {

constexpr double requestSeconds = 0.5;

}  // namespace

std::optional<std::string> X11AppWindow::subrole() const {
    if (!kind_) return std::nullopt;
    switch (*kind_) {
        case X11WindowInfo::Kind::normal: return std::string(subroles::standardWindow);
        case X11WindowInfo::Kind::dialog: return std::string(subroles::dialog);
        case X11WindowInfo::Kind::floating: return std::string(subroles::floatingWindow);
        case X11WindowInfo::Kind::other: return std::string(subroles::unknown);
    }
    return std::nullopt;
}

void X11AppWindow::activate() {
    auto& c = *connection_;
    xcb_timestamp_t time = c.serverTime(EwmhConnection::deadlineIn(requestSeconds));
    xcb_ewmh_request_change_active_window(c.ewmh(), c.screenNumber(), window_, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER,
                                          time, XCB_NONE);
    c.flush();
}

void X11AppWindow::setMinimized(bool minimized) {
    if (!minimized) {
        activate();
        return;
    }
    auto& c = *connection_;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window_;
    event.type = c.atoms().wmChangeState;
    event.data.data32[0] = XCB_ICCCM_WM_STATE_ICONIC;
    xcb_send_event(c.raw(), 0, c.root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    c.flush();
}

void X11AppWindow::setMain(bool main) {
    if (main) activate();
}

void X11AppWindow::raise() {
    auto& c = *connection_;
    if (c.wmSupports(c.ewmh()->_NET_RESTACK_WINDOW, EwmhConnection::deadlineIn(requestSeconds))) {
        xcb_ewmh_request_restack_window(c.ewmh(), c.screenNumber(), window_, XCB_NONE, XCB_STACK_MODE_ABOVE);
    } else {
        const std::uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(c.raw(), window_, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    }
    c.flush();
}

}  // namespace pavlune::platform::x11
