// A keyboard for tests on a Wayland compositor: the US keymap compiled by xkbcommon, handed to the compositor
// once, then keys and the modifier state that follows from each.
#include "support/x11/WaylandKeyboard.h"

#include <sys/mman.h>
#include <unistd.h>
#include <fake-input-client-protocol.h>
#include <virtual-keyboard-unstable-v1-client-protocol.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cstring>

namespace pavlune::test {

// Types keys into a Wayland compositor over one of two protocols. connect() prefers the virtual
// keyboard, which needs a seat, an uploaded keymap and modifier state tracked here with xkbcommon;
// without its manager it falls back to KWin's fake input. Both routes need the compiled keymap,
// because send() finds key codes by name in it. A null keyboard is how send() recognises the fake
// input route. press(), release() and tapChord() all end in send(), which makes a round trip for
// each key.
struct WaylandKeyboard::State {
    wl_display* display = nullptr;
    wl_seat* seat = nullptr;
    zwp_virtual_keyboard_manager_v1* manager = nullptr;
    zwp_virtual_keyboard_v1* keyboard = nullptr;
    // KWin's instead, where the compositor offers no virtual keyboards: kernel key codes, and the compositor keeps
    // the modifier state itself.
    org_kde_kwin_fake_input* fakeInput = nullptr;
    xkb_context* context = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* xkbState = nullptr;

    // The Wayland objects must go before the disconnect. The xkb objects do not depend on the
    // connection.
    ~State() {
        if (keyboard) zwp_virtual_keyboard_v1_destroy(keyboard);
        if (fakeInput) org_kde_kwin_fake_input_destroy(fakeInput);
        if (manager) zwp_virtual_keyboard_manager_v1_destroy(manager);
        if (seat) wl_seat_destroy(seat);
        if (display) wl_display_disconnect(display);
        if (xkbState) xkb_state_unref(xkbState);
        if (keymap) xkb_keymap_unref(keymap);
        if (context) xkb_context_unref(context);
    }
};

namespace {

void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
    // State is private to the class, so this free function fills an array instead: 0 is the seat,
    // 1 the virtual keyboard manager, 2 the fake input.
    auto** slots = static_cast<void**>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !slots[0]) {
        slots[0] = wl_registry_bind(registry, name, &wl_seat_interface, 1);
    } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
        slots[1] = wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1);
    } else if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4) {
        // The keyboard_key request that send() uses exists from version 4 on, so an older offer is
        // passed over.
        slots[2] = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4);
    }
}

void globalRemove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener registryListener{global, globalRemove};

// Milliseconds cut to the protocol's 32 bits, which wrap after about 49.7 days; the stamp has no
// fixed starting point.
std::uint32_t nowMs() {
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

}  // namespace

WaylandKeyboard::WaylandKeyboard(std::unique_ptr<State> state) : state_(std::move(state)) {}
WaylandKeyboard::~WaylandKeyboard() = default;

std::unique_ptr<WaylandKeyboard> WaylandKeyboard::connect(const std::string& socket, std::string* error) {
    auto fail = [error](const std::string& why) -> std::unique_ptr<WaylandKeyboard> {
        if (error) *error = why;
        return nullptr;
    };
    auto state = std::make_unique<State>();
    state->display = wl_display_connect(socket.c_str());
    if (!state->display) return fail("cannot connect to " + socket);
    void* slots[3] = {nullptr, nullptr, nullptr};
    wl_registry* registry = wl_display_get_registry(state->display);
    wl_registry_add_listener(registry, &registryListener, slots);
    wl_display_roundtrip(state->display);
    wl_registry_destroy(registry);
    // Handed to State before any further check, so that each failing return below destroys them.
    state->seat = static_cast<wl_seat*>(slots[0]);
    state->manager = static_cast<zwp_virtual_keyboard_manager_v1*>(slots[1]);
    state->fakeInput = static_cast<org_kde_kwin_fake_input*>(slots[2]);
    // Fake input needs no seat of its own. KWin wants the authentication request before it takes
    // keys.
    if (!state->manager && state->fakeInput) {
        org_kde_kwin_fake_input_authenticate(state->fakeInput, "Pavlune's tests", "typing the test's keys");
    } else if (!state->seat || !state->manager) {
        return fail("the compositor offers no seat and neither virtual keyboards nor KWin's fake input");
    }

    state->context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
    state->keymap = state->context ? xkb_keymap_new_from_names(state->context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS)
                                   : nullptr;
    if (!state->keymap) return fail("xkbcommon cannot compile the US keymap");
    // The fake input route ends here with no keyboard and no xkb state. The round trip brings out
    // a protocol error before a caller types anything.
    if (!state->manager) {
        if (wl_display_roundtrip(state->display) < 0) return fail("the compositor refused the fake input");
        return std::unique_ptr<WaylandKeyboard>(new WaylandKeyboard(std::move(state)));
    }
    state->xkbState = xkb_state_new(state->keymap);
    char* text = xkb_keymap_get_as_string(state->keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    // The terminating zero counts as part of the keymap that is handed over.
    const std::size_t size = std::strlen(text) + 1;
    // The protocol passes a keymap as a file descriptor for the compositor to map, and an
    // anonymous memory file leaves nothing on disk.
    const int fd = ::memfd_create("pavlune-test-keymap", MFD_CLOEXEC);
    const bool written = fd >= 0 && ::write(fd, text, size) == static_cast<ssize_t>(size);
    std::free(text);
    if (!written) {
        if (fd >= 0) ::close(fd);
        return fail("cannot hand the keymap over");
    }
    state->keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(state->manager, state->seat);
    // Must come before the first key, as the protocol makes a key without a keymap an error.
    // libwayland duplicates the descriptor when it queues the request, so this copy can be closed
    // straight after.
    zwp_virtual_keyboard_v1_keymap(state->keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                   static_cast<std::uint32_t>(size));
    ::close(fd);
    if (wl_display_roundtrip(state->display) < 0) return fail("the compositor refused the virtual keyboard");
    return std::unique_ptr<WaylandKeyboard>(new WaylandKeyboard(std::move(state)));
}

bool WaylandKeyboard::send(const std::string& key, bool down) {
    const xkb_keycode_t code = xkb_keymap_key_by_name(state_->keymap, key.c_str());
    // A name the keymap does not know sends nothing.
    if (code == XKB_KEYCODE_INVALID) return false;
    if (!state_->keyboard) {
        // The kernel's code is eight below XKB's: "TAB" is 23 in the keymap and goes out as 15.
        org_kde_kwin_fake_input_keyboard_key(state_->fakeInput, code - 8,
                                             down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
        return wl_display_roundtrip(state_->display) >= 0;
    }
    // Wayland numbers keys as the kernel does: eight below XKB.
    zwp_virtual_keyboard_v1_key(state_->keyboard, nowMs(), code - 8,
                                down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    // Updated before the modifiers are read, so that they include this key: pressing "LWIN" sends
    // the key and then a state with Super held. The virtual keyboard protocol leaves this to the
    // client, and without it a following "TAB" would arrive as a plain Tab.
    xkb_state_update_key(state_->xkbState, code, down ? XKB_KEY_DOWN : XKB_KEY_UP);
    zwp_virtual_keyboard_v1_modifiers(state_->keyboard,
                                      xkb_state_serialize_mods(state_->xkbState, XKB_STATE_MODS_DEPRESSED),
                                      xkb_state_serialize_mods(state_->xkbState, XKB_STATE_MODS_LATCHED),
                                      xkb_state_serialize_mods(state_->xkbState, XKB_STATE_MODS_LOCKED),
                                      xkb_state_serialize_layout(state_->xkbState, XKB_STATE_LAYOUT_EFFECTIVE));
    // Back from the round trip, the compositor has handled the key (and run what it binds).
    return wl_display_roundtrip(state_->display) >= 0;
}

bool WaylandKeyboard::press(const std::string& key) { return send(key, true); }
bool WaylandKeyboard::release(const std::string& key) { return send(key, false); }

bool WaylandKeyboard::tapChord(const std::vector<std::string>& keys) {
    for (const auto& key : keys) {
        if (!press(key)) return false;
    }
    // Modifiers listed first are let go last, so the final key is released while they are still
    // held.
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
        if (!release(*key)) return false;
    }
    return true;
}

}  // namespace pavlune::test
