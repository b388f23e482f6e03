// Test client that holds the keyboard the way a password prompt does ("keyboard"), or one key combination
// ("key KEYCODE MODIFIERS"). Prints "grabbed" (or "refused"); on the input line "release" lets go and prints
// "released".
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string mode = argv[1];
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) return 1;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;

    xcb_keycode_t key = 0;
    std::uint16_t modifiers = 0;
    bool grabbed = false;
    if (mode == "keyboard") {
        // The window manager may hold the keyboard for a moment; a prompt retries the same way.
        for (int attempt = 0; attempt < 100 && !grabbed; ++attempt) {
            auto* reply = xcb_grab_keyboard_reply(
                connection,
                xcb_grab_keyboard(connection, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                nullptr);
            grabbed = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
            std::free(reply);
            if (!grabbed) usleep(20000);
        }
    } else if (mode == "key" && argc == 4) {
        key = static_cast<xcb_keycode_t>(std::atoi(argv[2]));
        modifiers = static_cast<std::uint16_t>(std::atoi(argv[3]));
        xcb_generic_error_t* error = xcb_request_check(
            connection,
            xcb_grab_key_checked(connection, 0, root, modifiers, key, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        grabbed = !error;
        std::free(error);
    } else {
        return 2;
    }
    std::printf(grabbed ? "grabbed\n" : "refused\n");
    std::fflush(stdout);

    char line[64];
    while (std::fgets(line, sizeof line, stdin)) {
        if (std::strncmp(line, "release", 7) != 0) continue;
        if (mode == "keyboard") {
            xcb_ungrab_keyboard(connection, XCB_CURRENT_TIME);
        } else {
            xcb_ungrab_key(connection, key, root, modifiers);
        }
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        std::printf("released\n");
        std::fflush(stdout);
    }
    xcb_disconnect(connection);
    return 0;
}
