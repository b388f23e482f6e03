// Readiness comes from the server itself: Xvfb writes its display number once it accepts clients (-displayfd),
// and openbox is ready once it has announced itself on the root window.
#include "e2e/XSession.h"

#include <poll.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace pavlune::test {

namespace {

constexpr auto startTimeout = std::chrono::seconds(10);

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    auto* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return atom;
}

bool rootHasProperty(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t atom) {
    auto* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, atom, XCB_ATOM_ANY, 0, 1), nullptr);
    const bool present = reply && reply->type != XCB_ATOM_NONE;
    std::free(reply);
    return present;
}

}  // namespace

bool XSession::start(bool withWindowManager) {
    server_ = ChildProcess::spawn({"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0", "1280x800x24"}, {});
    if (!server_) {
        error_ = "Xvfb cannot be started";
        return false;
    }
    auto number = server_->readLine(startTimeout);
    if (!number || number->empty()) {
        error_ = "Xvfb did not report a display";
        stop();
        return false;
    }
    display_ = ":" + *number;
    if (withWindowManager && !startWindowManager()) {
        stop();
        return false;
    }
    return true;
}

bool XSession::startWindowManager() {
    xcb_connection_t* connection = xcb_connect(display_.c_str(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        error_ = "cannot connect to " + display_;
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    const xcb_atom_t check = internAtom(connection, "_NET_SUPPORTING_WM_CHECK");

    windowManager_ = ChildProcess::spawn({"openbox", "--sm-disable", "--config-file", PAVLUNE_E2E_OPENBOX_RC},
                                         {{{"DISPLAY", display_}}});
    bool ready = false;
    if (windowManager_) {
        const auto deadline = std::chrono::steady_clock::now() + startTimeout;
        ready = rootHasProperty(connection, root, check);
        while (!ready && std::chrono::steady_clock::now() < deadline) {
            pollfd fd{xcb_get_file_descriptor(connection), POLLIN, 0};
            poll(&fd, 1, 100);
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
                const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
                if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY && notify->atom == check) ready = true;
                std::free(event);
            }
            if (xcb_connection_has_error(connection)) break;
        }
    }
    xcb_disconnect(connection);
    if (!ready) error_ = "openbox did not become ready on " + display_;
    return ready;
}

void XSession::stop() {
    if (windowManager_) windowManager_->stop();
    windowManager_.reset();
    if (server_) server_->stop();
    server_.reset();
}

}  // namespace pavlune::test
