// Test client: a focused window that prints every key it receives ("press N", "release N") after "ready".
#include <poll.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Opens one window, takes the input focus once it is mapped and prints a line for each key event
// until the connection ends. The "ready" line waits for the focus to arrive, so keys sent after it
// reach this window. The numbers printed are keycodes, not characters.
int main() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) return 1;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    const std::uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                                                             XCB_EVENT_MASK_FOCUS_CHANGE |
                                                             XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 320, 200, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                      values);
    const char* title = "keyrecorder";
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        std::strlen(title), title);
    xcb_map_window(connection, window);
    xcb_flush(connection);

    bool ready = false;
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
        switch (event->response_type & 0x7f) {
            case XCB_MAP_NOTIFY:
                // The server refuses the focus to a window that is not viewable, so the request
                // has to wait for MapNotify.
                xcb_set_input_focus(connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
                xcb_flush(connection);
                break;
            case XCB_FOCUS_IN: {
                const auto* focus = reinterpret_cast<xcb_focus_in_event_t*>(event);
                // Focus events caused by a keyboard grab or by the pointer's position do not count
                // as having the focus. ready keeps the line from being printed again when the
                // focus returns later.
                if (!ready && focus->mode == XCB_NOTIFY_MODE_NORMAL && focus->detail != XCB_NOTIFY_DETAIL_POINTER) {
                    ready = true;
                    std::printf("ready\n");
                }
                break;
            }
            case XCB_KEY_PRESS:
                std::printf("press %d\n", reinterpret_cast<xcb_key_press_event_t*>(event)->detail);
                break;
            case XCB_KEY_RELEASE:
                std::printf("release %d\n", reinterpret_cast<xcb_key_release_event_t*>(event)->detail);
                break;
        }
        // Flushed after each event, so the test sees a key at once and not when the buffer fills.
        std::fflush(stdout);
        std::free(event);
    }
    return 0;
}
