// Test client that holds the keyboard the way a password prompt does: "keyboard" grabs it on the root window,
// "window" maps a window of its own (a managed one, or with --cover a full-screen override-redirect one as a
// locker has) and grabs it there; "key KEYCODE MODIFIERS" holds one key combination. Prints "grabbed" (or
// "refused"); on the input line "release" lets go and prints "released". A window holder prints "close requested"
// on WM_DELETE_WINDOW and "terminate received" on SIGTERM, and quits on them unless --ignore-close /
// --ignore-term say otherwise. The end of the input ends it.
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Takes a keyboard or key grab, reports the outcome, then serves three sources in one poll loop:
// commands on standard input, X events and SIGTERM. The signal handler only writes a byte to
// termPipe, which turns the signal into something poll can wait for and leaves the printing to the
// loop. main owns the connection and run does the work, so each return from run passes through the
// disconnect. The grab belongs to the connection, so the server drops it when the client ends.
int termPipe[2] = {-1, -1};

// Runs in signal context, where printf is not allowed and write is.
void onTerm(int) {
    const char byte = 't';
    [[maybe_unused]] auto written = ::write(termPipe[1], &byte, 1);
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    auto* reply = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return value;
}

// Tries up to 100 times with 20 ms between, so a refusal takes about 2 seconds. A missing reply
// counts as a failed try. Both modes are asynchronous, so the grab does not freeze event delivery.
bool grabKeyboard(xcb_connection_t* connection, xcb_window_t window) {
    // The window manager may hold the keyboard for a moment; a prompt retries the same way.
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto* reply = xcb_grab_keyboard_reply(
            connection,
            xcb_grab_keyboard(connection, 0, window, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
            nullptr);
        const bool grabbed = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(reply);
        if (grabbed) return true;
        usleep(20000);
    }
    return false;
}

// Standard output to a pipe is buffered in blocks; without the flush the test would wait for a
// line still held here.
void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

}  // namespace

int run(xcb_connection_t* connection, int argc, char** argv);

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) return 1;
    const int status = run(connection, argc, argv);
    xcb_disconnect(connection);
    return status;
}

int run(xcb_connection_t* connection, int argc, char** argv) {
    const std::string mode = argv[1];
    bool ignoreClose = false;
    bool ignoreTerm = false;
    bool cover = false;
    for (int i = 2; i < argc; ++i) {
        ignoreClose |= std::strcmp(argv[i], "--ignore-close") == 0;
        ignoreTerm |= std::strcmp(argv[i], "--ignore-term") == 0;
        cover |= std::strcmp(argv[i], "--cover") == 0;
    }
    // The pipe has to exist before the handler is installed, since a signal may arrive right after
    // sigaction.
    if (::pipe(termPipe) != 0) return 1;
    struct sigaction action {};
    action.sa_handler = onTerm;
    sigaction(SIGTERM, &action, nullptr);

    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t root = screen->root;
    const xcb_atom_t protocols = atom(connection, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = atom(connection, "WM_DELETE_WINDOW");

    xcb_keycode_t key = 0;
    std::uint16_t modifiers = 0;
    bool grabbed = false;
    xcb_window_t window = XCB_NONE;
    if (mode == "keyboard") {
        grabbed = grabKeyboard(connection, root);
    } else if (mode == "window") {
        window = xcb_generate_id(connection);
        // The order follows the ascending mask bits: pixel, override-redirect, event mask. The
        // structure mask brings the MapNotify awaited below.
        const std::uint32_t values[] = {screen->black_pixel, cover ? 1u : 0u, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        const std::uint16_t width = cover ? screen->width_in_pixels : 240;
        const std::uint16_t height = cover ? screen->height_in_pixels : 120;
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, root, 0, 0, width, height, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        const char* title = "keygrabber";
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            std::strlen(title), title);
        const char wmClass[] = "keygrabber\0Keygrabber";
        // sizeof counts the closing zero byte as well: 10 + 1 + 10 + 1 = 22 bytes, both strings
        // ended as WM_CLASS requires.
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            sizeof wmClass, wmClass);
        const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom(connection, "_NET_WM_PID"),
                            XCB_ATOM_CARDINAL, 32, 1, &pid);
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, protocols, XCB_ATOM_ATOM, 32, 1, &deleteWindow);
        xcb_map_window(connection, window);
        xcb_flush(connection);
        // A window can only hold the keyboard once it is viewable.
        while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
            const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
            std::free(event);
            if (mapped) break;
        }
        grabbed = grabKeyboard(connection, window);
    } else if (mode == "key" && argc >= 4) {
        // "key 36 4" takes keycode 36 with Control, whose mask is 4. The modifiers must match
        // exactly, so with Num Lock on the combination is a different one.
        key = static_cast<xcb_keycode_t>(std::atoi(argv[2]));
        modifiers = static_cast<std::uint16_t>(std::atoi(argv[3]));
        xcb_generic_error_t* error = xcb_request_check(
            connection,
            xcb_grab_key_checked(connection, 0, root, modifiers, key, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        // The checked request waits for the server's verdict. An error means a refusal, for
        // example because another client already holds the same combination.
        grabbed = !error;
        std::free(error);
    } else {
        return 2;
    }
    // A refused client stays in the loop as well and still answers commands and signals until it
    // is told to end.
    say(grabbed ? "grabbed" : "refused");

    pollfd fds[] = {{STDIN_FILENO, POLLIN, 0}, {xcb_get_file_descriptor(connection), POLLIN, 0}, {termPipe[0], POLLIN, 0}};
    std::string input;
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            const bool isClose = (event->response_type & 0x7f) == XCB_CLIENT_MESSAGE &&
                                 reinterpret_cast<xcb_client_message_event_t*>(event)->type == protocols &&
                                 reinterpret_cast<xcb_client_message_event_t*>(event)->data.data32[0] == deleteWindow;
            std::free(event);
            if (isClose) {
                say("close requested");
                if (!ignoreClose) return 0;
            }
        }
        if (xcb_connection_has_error(connection)) return 1;
        // SIGTERM interrupts poll, which then returns -1 with nothing usable in revents. The next
        // round finds the handler's byte in the pipe.
        if (::poll(fds, 3, -1) < 0) continue;
        if (fds[2].revents & POLLIN) {
            char byte;
            [[maybe_unused]] auto got = ::read(termPipe[0], &byte, 1);
            say("terminate received");
            if (!ignoreTerm) return 0;
        }
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            char chunk[64];
            const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (n <= 0) return 0;  // the test has gone
            input.append(chunk, static_cast<std::size_t>(n));
            for (std::size_t end; (end = input.find('\n')) != std::string::npos; input.erase(0, end + 1)) {
                // Looks at the first seven characters only, so "release now" counts too. The
                // continue still runs the loop's erase, which drops the other line.
                if (input.compare(0, 7, "release") != 0) continue;
                if (mode == "key") {
                    xcb_ungrab_key(connection, key, root, modifiers);
                } else {
                    xcb_ungrab_keyboard(connection, XCB_CURRENT_TIME);
                }
                // The reply can only come after the server has handled the ungrab before it, so
                // "released" is printed when another client can already take the keyboard. The
                // value itself is not needed.
                std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
                say("released");
            }
        }
    }
}
