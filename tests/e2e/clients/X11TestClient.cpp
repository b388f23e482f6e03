// A scriptable X client for the end-to-end tests: windows of chosen types, pid, class, icon; closes on request.
//
// Options: --class INSTANCE,CLASS  --window normal|dialog|utility|skip|transient|untyped (repeatable)
//          --no-pid  --pid N (announce N as _NET_WM_PID)  --machine NAME (WM_CLIENT_MACHINE; this host's name
//          by default)  --no-input (WM_HINTS input false, no WM_TAKE_FOCUS)  --icon good|hostile|none  --iconic
//          --gtk-id ID  --ignore-delete  --background RRGGBB (repeatable, one per window in order; white when
//          missing)
// Prints "ready W1 W2 ..." (decimal window ids) once mapped. Reads commands from stdin:
// "minimize I" (iconify window I through WM_CHANGE_STATE), "quit".
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Builds a set of top-level windows from the command line, then serves window manager messages and
// commands from standard input in one loop. The options are parsed completely before connecting,
// and apply to all windows except for kind and background, which go by position. Properties are
// set before each window is mapped, because a window manager reads them when it takes the window
// over. The ids in the "ready" line follow the order of the --window options, and the index in
// "minimize" counts in that same order from 0.
xcb_connection_t* c;
xcb_window_t root;

// Asks the server for the atom and creates it if the name is new. Each call is a round trip, which
// also sends the requests buffered so far. A failed request gives XCB_NONE.
xcb_atom_t atom(const char* name) {
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    xcb_atom_t a = r ? r->atom : XCB_NONE;
    std::free(r);
    return a;
}

void setAtoms(xcb_window_t w, const char* property, std::vector<xcb_atom_t> values) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(property), XCB_ATOM_ATOM, 32, values.size(), values.data());
}

}  // namespace

int main(int argc, char** argv) {
    std::string instance = "pavlunetest", klass = "PavluneTest", icon = "good";
    std::vector<std::string> kinds;
    std::vector<std::uint32_t> backgrounds;
    bool setPid = true, iconic = false, ignoreDelete = false, noInput = false;
    std::uint32_t announcedPid = static_cast<std::uint32_t>(::getpid());
    std::string gtkId;
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    std::string machine = host;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the option's value and moves i past it, so the loop does not read the value as an
        // option. At the end of the arguments it gives an empty string, which --pid turns into 0.
        auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (a == "--class") {
            std::string v = next();
            auto comma = v.find(',');
            // "a,B" gives instance "a" and class "B". Without a comma find returns npos, substr
            // takes the whole text, and both become the same.
            instance = v.substr(0, comma);
            klass = comma == std::string::npos ? v : v.substr(comma + 1);
        } else if (a == "--window") {
            kinds.push_back(next());
        } else if (a == "--no-pid") {
            setPid = false;
        } else if (a == "--pid") {
            announcedPid = static_cast<std::uint32_t>(std::strtoul(next().c_str(), nullptr, 10));
        } else if (a == "--machine") {
            machine = next();
        } else if (a == "--no-input") {
            noInput = true;
        } else if (a == "--icon") {
            icon = next();
        } else if (a == "--iconic") {
            iconic = true;
        } else if (a == "--gtk-id") {
            gtkId = next();
        } else if (a == "--background") {
            backgrounds.push_back(static_cast<std::uint32_t>(std::strtoul(next().c_str(), nullptr, 16)));
        } else if (a == "--ignore-delete") {
            ignoreDelete = true;
        }
    }
    if (kinds.empty()) kinds.push_back("normal");

    int screenNumber = 0;
    c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) return 2;
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // DISPLAY may name a screen, as in ":5.1"; the iterator starts at screen 0 and is moved on to
    // that one.
    for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&it);
    xcb_screen_t* screen = it.data;
    root = screen->root;
    xcb_atom_t wmProtocols = atom("WM_PROTOCOLS"), wmDelete = atom("WM_DELETE_WINDOW");

    std::vector<xcb_window_t> windows;
    // WM_CLASS is two strings, each ended by a zero byte. The defaults give 11 + 1 + 11 + 1 = 24
    // bytes, and the size is passed along because the text has a zero in the middle.
    std::string classValue = instance + '\0' + klass + '\0';
    for (std::size_t n = 0; n < kinds.size(); ++n) {
        const std::string& kind = kinds[n];
        xcb_window_t w = xcb_generate_id(c);
        // At depth 24 a pixel value is its RGB.
        const std::uint32_t background = n < backgrounds.size() ? backgrounds[n] : screen->white_pixel;
        // The server reads the values in ascending order of their mask bits, so the background
        // pixel has to stand before the event mask.
        const std::uint32_t values[] = {background, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, root, 10 + 20 * n, 10 + 20 * n, 120, 80, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                          values);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, classValue.size(),
                            classValue.data());
        std::string title = klass + " " + std::to_string(n);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, title.size(),
                            title.data());
        // Only WM_DELETE_WINDOW is announced, and it is announced with --ignore-delete too: the
        // window manager then asks politely and gets no reaction.
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, wmProtocols, XCB_ATOM_ATOM, 32, 1, &wmDelete);
        if (setPid) {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1,
                                &announcedPid);
        }
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 8,
                            machine.size(), machine.data());
        if (!gtkId.empty()) {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom("_GTK_APPLICATION_ID"), atom("UTF8_STRING"), 8,
                                gtkId.size(), gtkId.data());
        }
        // "untyped" and "transient" match none of these type lines, so such windows carry no
        // _NET_WM_WINDOW_TYPE at all.
        if (kind == "normal" || kind == "skip") setAtoms(w, "_NET_WM_WINDOW_TYPE", {atom("_NET_WM_WINDOW_TYPE_NORMAL")});
        if (kind == "dialog") setAtoms(w, "_NET_WM_WINDOW_TYPE", {atom("_NET_WM_WINDOW_TYPE_DIALOG")});
        if (kind == "utility") setAtoms(w, "_NET_WM_WINDOW_TYPE", {atom("_NET_WM_WINDOW_TYPE_UTILITY")});
        if (kind == "skip") setAtoms(w, "_NET_WM_STATE", {atom("_NET_WM_STATE_SKIP_TASKBAR")});
        // The owner is the first window made. A transient that is itself first has no owner to
        // name and goes without the property.
        if (kind == "transient" && !windows.empty()) {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1,
                                &windows.front());
        }
        if (icon == "good") {
            // Each image is width, height, then ARGB pixels row by row. This is a 2x2 opaque red
            // one followed by a 3x3 opaque green one: 2 + 4 + 2 + 9 = 17 values.
            std::vector<std::uint32_t> data{2, 2, 0xffff0000, 0xffff0000, 0xffff0000, 0xffff0000, 3, 3};
            data.insert(data.end(), 9, 0xff00ff00);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_ICON"), XCB_ATOM_CARDINAL, 32, data.size(),
                                data.data());
        } else if (icon == "hostile") {
            // Claims 1000 x 1000, a million pixels, but only four follow. A reader has to check
            // the claimed size against the property's length.
            std::vector<std::uint32_t> data{1000, 1000, 1, 2, 3, 4};
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_ICON"), XCB_ATOM_CARDINAL, 32, data.size(),
                                data.data());
        }
        // With both options the flags are 1 | 2 = 3. With --iconic alone they are 2, and the zero
        // in the input field does not count because its flag is unset.
        if (iconic || noInput) {
            // WM_HINTS: flags (InputHint 1, StateHint 2), input, initial_state (IconicState 3).
            std::uint32_t hints[9] = {(noInput ? 1u : 0u) | (iconic ? 2u : 0u), 0, iconic ? 3u : 0u, 0, 0, 0, 0, 0, 0};
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);
        }
        xcb_map_window(c, w);
        windows.push_back(w);
    }
    // xcb keeps requests in a buffer; without the flush the last windows might not be mapped while
    // the test already reads their ids.
    xcb_flush(c);
    std::printf("ready");
    for (auto w : windows) std::printf(" %u", w);
    std::printf("\n");
    std::fflush(stdout);

    xcb_atom_t changeState = atom("WM_CHANGE_STATE");
    std::string input;
    for (;;) {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            // The top bit marks events sent by another client, as close requests are. Such a
            // client message arrives as 33 + 128 = 161 and matches only once the bit is masked
            // off.
            if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
                if (m->type == wmProtocols && m->data.data32[0] == wmDelete && !ignoreDelete) {
                    std::printf("closing\n");
                    std::fflush(stdout);
                    std::free(e);
                    xcb_disconnect(c);
                    return 0;
                }
            }
            std::free(e);
        }
        // xcb_poll_for_event returns null both for an empty queue and for a lost connection.
        // Without this check the loop would spin after the server has gone.
        if (xcb_connection_has_error(c)) return 3;
        pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {0, POLLIN, 0}};
        ::poll(fds, 2, -1);
        // A closed pipe may report POLLHUP without POLLIN; read then returns 0, which ends the
        // client.
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char buffer[256];
            ssize_t n = ::read(0, buffer, sizeof buffer);
            if (n <= 0) {
                fds[1].fd = -1;
                if (n == 0) return 0;  // the test went away
            } else {
                input.append(buffer, static_cast<std::size_t>(n));
            }
            // A read may bring half a command or several at once, so only complete lines are taken
            // and the rest waits in input.
            for (auto nl = input.find('\n'); nl != std::string::npos; nl = input.find('\n')) {
                std::istringstream line(input.substr(0, nl));
                input.erase(0, nl + 1);
                std::string command;
                line >> command;
                if (command == "quit") return 0;
                if (command == "minimize") {
                    // A missing number leaves 0, so a bare "minimize" means the first window. An
                    // index out of range is skipped without an answer line.
                    std::size_t index = 0;
                    line >> index;
                    if (index >= windows.size()) continue;
                    xcb_client_message_event_t m{};
                    m.response_type = XCB_CLIENT_MESSAGE;
                    m.format = 32;
                    m.window = windows[index];
                    m.type = changeState;
                    m.data.data32[0] = 3;  // IconicState
                    // The message goes to the root with the substructure masks, which is how it
                    // reaches the window manager; m.window names the window meant. The answer
                    // printed below says the request was sent, not that the window is iconified.
                    xcb_send_event(c, 0, root,
                                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                                   reinterpret_cast<const char*>(&m));
                    xcb_flush(c);
                    std::printf("minimized %zu\n", index);
                    std::fflush(stdout);
                }
            }
        }
    }
}
