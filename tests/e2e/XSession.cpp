// Readiness comes from the server itself: Xvfb writes its display number once it accepts clients (-displayfd),
// and openbox is ready once it has announced itself on the root window.
#include "e2e/XSession.h"

#include <algorithm>
#include <poll.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace pavlune::test {

namespace {

// Brings up a private Xvfb display and, if asked, an openbox on it, returning only once both have
// proved usable. start() reads the display number from the server's output, and
// startWindowManager() then opens its own short-lived connection to watch the root window and run
// a probe window through openbox. The child processes live in server_ and windowManager_, and a
// failed step leaves its reason in error_ before stop() clears up. This limit applies to each wait
// separately, so a slow start can take about three times as long.
constexpr auto startTimeout = std::chrono::seconds(10);

// The 0 asks the server to create a missing atom, so a valid value comes back even before openbox
// has used the name.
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
    // A missing property still yields a reply, with type None, so the reply alone proves nothing.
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
    // An empty line is refused as well, since it would give the display name ":". A line "99"
    // becomes ":99".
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
    // xcb_connect returns an object even on failure, and that object still has to be disconnected.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        error_ = "cannot connect to " + display_;
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Property events are selected before openbox is spawned, so its announcement cannot slip by
    // unseen. The request is only buffered here; the round trip in internAtom sends it.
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
            // Reading an earlier reply may already have queued events inside xcb, leaving the
            // descriptor silent. The 100 ms limit makes sure the queue is still drained.
            poll(&fd, 1, 100);
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
                const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
                // The mask drops the bit that marks events sent by another client, so 156 counts
                // as 28, PropertyNotify.
                if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY && notify->atom == check) ready = true;
                std::free(event);
            }
            if (xcb_connection_has_error(connection)) break;
        }
    }
    // openbox sets the check window before it handles map requests, and a window mapped in that gap is
    // never managed: ready means a probe window of ours was managed and released again.
    if (ready) ready = probeWindowIsManaged(connection, root, std::chrono::steady_clock::now() + startTimeout);
    xcb_disconnect(connection);
    if (!ready) error_ = "openbox did not become ready on " + display_;
    return ready;
}

// Success needs both halves: the probe appears in the client list, then leaves it, so callers
// start with a list free of it. The deadline is shared by both waits.
bool XSession::probeWindowIsManaged(xcb_connection_t* connection, xcb_window_t root,
                                    std::chrono::steady_clock::time_point deadline) {
    const xcb_atom_t clientList = internAtom(connection, "_NET_CLIENT_LIST");
    auto listed = [&](xcb_window_t window) {
        bool found = false;
        auto* reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, root, clientList, XCB_ATOM_WINDOW, 0, 4096), nullptr);
        if (reply && reply->format == 32) {
            auto* values = static_cast<xcb_window_t*>(xcb_get_property_value(reply));
            // The length is in bytes and a window id takes four, so 12 bytes hold 3 windows.
            const int count = xcb_get_property_value_length(reply) / 4;
            found = std::find(values, values + count, window) != values + count;
        }
        std::free(reply);
        return found;
    };
    // Tests the condition before the deadline, so one that already holds succeeds even when time
    // is up. Events serve only as wake-ups and are thrown away; the condition is asked again at
    // least every 50 ms or so.
    auto waitUntil = [&](auto done, std::chrono::steady_clock::time_point until) {
        while (!done()) {
            if (std::chrono::steady_clock::now() >= until || xcb_connection_has_error(connection)) return false;
            pollfd fd{xcb_get_file_descriptor(connection), POLLIN, 0};
            poll(&fd, 1, 50);
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) std::free(event);
        }
        return true;
    };
    const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t probe = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, probe, root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    bool managed = false;
    // A map request that arrives too early is dropped: ask again until one is honoured.
    while (!managed && std::chrono::steady_clock::now() < deadline) {
        // Mapping a window that is already mapped does nothing, so it is unmapped first to make
        // each round a fresh request.
        xcb_unmap_window(connection, probe);
        xcb_map_window(connection, probe);
        xcb_flush(connection);
        managed = waitUntil([&] { return listed(probe); },
                            std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(500)));
    }
    xcb_destroy_window(connection, probe);
    xcb_flush(connection);
    return managed && waitUntil([&] { return !listed(probe); }, deadline);
}

// Works after a partial start and when called again, as missing children are skipped. error_ is
// left alone, which lets start() call this and still report the reason.
void XSession::stop() {
    if (windowManager_) windowManager_->stop();
    windowManager_.reset();
    if (server_) server_->stop();
    server_.reset();
}

// windowManager_ keeps its child, which a later stop() ends.
void XSession::stopServer() {
    if (server_) server_->stop();
    server_.reset();
}

}  // namespace pavlune::test
