// A virtual pointer on the first seat (or the compositor's default one); every step ends with a pointer frame and a round trip.
#include "support/x11/WaylandPointer.h"

#include <linux/input-event-codes.h>
#include <wayland-client.h>
#include <wlr-virtual-pointer-unstable-v1-client-protocol.h>

#include <chrono>
#include <cstring>

namespace pavlune::test {

// Drives a virtual pointer over a connection of its own. connect() collects the seat and the
// manager from the registry, creates the pointer and keeps the output size the caller gives.
// moveTo() and click() queue requests and end in finish(), so when they return true the compositor
// has processed them. A click lands wherever the pointer was last moved.
struct WaylandPointer::State {
    wl_display* display = nullptr;
    wl_seat* seat = nullptr;
    zwlr_virtual_pointer_manager_v1* manager = nullptr;
    zwlr_virtual_pointer_v1* pointer = nullptr;
    // The extents that moveTo() measures its coordinates against.
    int width = 0, height = 0;

    // Destroying a proxy sends a request or touches the connection, so the disconnect comes last.
    ~State() {
        if (pointer) zwlr_virtual_pointer_v1_destroy(pointer);
        if (manager) zwlr_virtual_pointer_manager_v1_destroy(manager);
        if (seat) wl_seat_destroy(seat);
        if (display) wl_display_disconnect(display);
    }
    bool finish() {
        // The frame marks the events before it as one group, and the round trip then waits until
        // the compositor has read them. A broken connection or a protocol error gives false.
        zwlr_virtual_pointer_v1_frame(pointer);
        return wl_display_roundtrip(display) >= 0;
    }
};

namespace {

void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
    auto* state = static_cast<WaylandPointer::State*>(data);
    // The first seat announced is kept and later ones are ignored.
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !state->seat) {
        state->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
        state->manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    }
}
void globalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener registryListener{global, globalRemove};

std::uint32_t nowMs() {
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

}  // namespace

WaylandPointer::WaylandPointer(std::unique_ptr<State> state) : state_(std::move(state)) {}
WaylandPointer::~WaylandPointer() = default;

std::unique_ptr<WaylandPointer> WaylandPointer::connect(const std::string& socket, int width, int height,
                                                        std::string* error) {
    auto state = std::make_unique<State>();
    state->width = width;
    state->height = height;
    state->display = wl_display_connect(socket.c_str());
    if (!state->display) {
        if (error) *error = "cannot connect to " + socket;
        return nullptr;
    }
    wl_registry* registry = wl_display_get_registry(state->display);
    wl_registry_add_listener(registry, &registryListener, state.get());
    // global() runs during this round trip. The registry goes right after it, so a seat that
    // appears later is not noticed.
    wl_display_roundtrip(state->display);
    wl_registry_destroy(registry);
    if (!state->manager) {
        if (error) *error = "the compositor offers no virtual pointers";
        return nullptr;
    }
    // Without a seat yet (phoc makes its first with its first input device), the compositor's own default seat.
    state->pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(state->manager, state->seat);
    // Creation itself reports nothing; a refusal shows as a failed round trip.
    if (wl_display_roundtrip(state->display) < 0) {
        if (error) *error = "the compositor refused the virtual pointer";
        return nullptr;
    }
    return std::unique_ptr<WaylandPointer>(new WaylandPointer(std::move(state)));
}

bool WaylandPointer::moveTo(int x, int y) {
    // The compositor scales by the extents: with 1280 × 720, moveTo(640, 360) is the middle of the
    // output. Coordinates must not be negative, since the cast would turn -1 into 4294967295.
    zwlr_virtual_pointer_v1_motion_absolute(state_->pointer, nowMs(), static_cast<std::uint32_t>(x),
                                            static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(state_->width),
                                            static_cast<std::uint32_t>(state_->height));
    return state_->finish();
}

bool WaylandPointer::click() {
    // Press and release go in separate frames with a round trip between them, so the compositor
    // has handled the press before the release is sent.
    zwlr_virtual_pointer_v1_button(state_->pointer, nowMs(), BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
    if (!state_->finish()) return false;
    zwlr_virtual_pointer_v1_button(state_->pointer, nowMs(), BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
    return state_->finish();
}

}  // namespace pavlune::test
