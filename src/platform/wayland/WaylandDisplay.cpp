// The switcher's own Wayland connection: globals, seat keyboard and outputs, read and dispatched from the fd loop.
#include "platform/wayland/WaylandDisplay.h"

#include <keyboard-shortcuts-inhibit-unstable-v1-client-protocol.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wlr-foreign-toplevel-management-unstable-v1-client-protocol.h>
#include <wlr-layer-shell-unstable-v1-client-protocol.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/FileDescriptor.h"

namespace pavlune::platform::wayland {

namespace {

// A keymap larger than this is not a keyboard's.
constexpr std::uint32_t maxKeymapBytes = 4u << 20;

// Picks the version to bind: above what the compositor offers is a protocol error, and above what
// the listeners below have slots for would bring events they cannot take. With 5 wanted, an offer
// of 9 binds 5 and an offer of 3 binds 3.
std::uint32_t bounded(std::uint32_t offered, std::uint32_t wanted) { return std::min(offered, wanted); }

// Each listener here is registered with the raw object pointer as its data, so the proxies have to
// be destroyed before the object is; the destructor does that.
WaylandDisplay* self(void* data) { return static_cast<WaylandDisplay*>(data); }

}  // namespace

// Runs synchronously: two round trips fill the globals and outputs before anyone sees the object.
// The constructor is private, hence the plain new instead of make_shared.
std::shared_ptr<WaylandDisplay> WaylandDisplay::connect(std::shared_ptr<posix::FdEventLoop> loop,
                                                       const std::optional<std::string>& name) {
    wl_display* display = wl_display_connect(name ? name->c_str() : nullptr);
    if (!display) return nullptr;
    // From here the object owns the connection, so the early return below also disconnects,
    // through the destructor.
    std::shared_ptr<WaylandDisplay> result(new WaylandDisplay(display));
    result->loop_ = std::move(loop);
    // Has to exist before any keymap event, since the keymap handler compiles nothing without it.
    result->xkbContext_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    result->registry_ = wl_display_get_registry(display);
    // Set before the first round trip, because that is where the announcements of the globals are
    // dispatched.
    wl_registry_add_listener(result->registry_, &registryListener, result.get());
    // Globals first, then what they send when bound (the seat's capabilities, the outputs' names and scales).
    if (!result->roundtrip() || !result->roundtrip()) return nullptr;
    if (result->loop_) result->attach(result->loop_);
    // What the last round trip's events asked for (the seat's keyboard) goes out now, not with the next event.
    result->flush();
    return result;
}

void WaylandDisplay::attach(std::shared_ptr<posix::FdEventLoop> loop) {
    loop_ = std::move(loop);
    // The callback holds a weak pointer so that the watch, which this object owns, does not keep
    // the object alive in a cycle. The locked pointer then keeps it alive until readable()
    // returns, even if a listener drops the last other reference. weak_from_this needs a
    // shared_ptr to exist already, so this cannot move into the constructor.
    watch_ = loop_->watchReadable(wl_display_get_fd(display_), [weak = weak_from_this()] {
        if (auto display = weak.lock()) display->readable();
    });
}

WaylandDisplay::WaylandDisplay(wl_display* display) : display_(display) {}

// The order matters: first the watch, so nothing is dispatched any more, then the keyboard and
// pointer, then the seat they came from and the other globals, and the connection last because
// every proxy lives on it. The keymap and its context are plain xkbcommon objects and can go after
// the disconnect.
WaylandDisplay::~WaylandDisplay() {
    watch_.reset();
    releaseKeyboard();
    releasePointer();
    for (auto& output : outputs_) wl_output_destroy(output.output);
    if (shortcutsInhibitor_) zwp_keyboard_shortcuts_inhibit_manager_v1_destroy(shortcutsInhibitor_);
    if (layerShell_) zwlr_layer_shell_v1_destroy(layerShell_);
    if (seat_) wl_seat_destroy(seat_);
    if (shm_) wl_shm_destroy(shm_);
    if (compositor_) wl_compositor_destroy(compositor_);
    if (registry_) wl_registry_destroy(registry_);
    wl_display_disconnect(display_);
    if (keymap_) xkb_keymap_unref(keymap_);
    if (xkbContext_) xkb_context_unref(xkbContext_);
}

// Returns a copy, which stays readable when outputs_ changes, but the wl_output inside it is
// destroyed once the compositor removes that output. An output bound below version 4 gets no name
// event, so its connector stays empty and no real connector name finds it.
std::optional<WaylandDisplay::Output> WaylandDisplay::outputNamed(const std::string& connector) const {
    for (const auto& output : outputs_) {
        if (output.connector == connector) return output;
    }
    return std::nullopt;
}

// Each call makes a separate manager. Binding and setting the listener happen with no dispatch in
// between, so the first events cannot slip past it.
zwlr_foreign_toplevel_manager_v1* WaylandDisplay::bindToplevelManager(
    const zwlr_foreign_toplevel_manager_v1_listener* listener, void* data) {
    if (!toplevelManagerName_ || !registry_) return nullptr;
    auto* manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(wl_registry_bind(
        registry_, toplevelManagerName_, &zwlr_foreign_toplevel_manager_v1_interface, toplevelManagerVersion_));
    zwlr_foreign_toplevel_manager_v1_add_listener(manager, listener, data);
    // The bind would otherwise sit in the client's buffer until something else flushed it.
    flush();
    return manager;
}

void WaylandDisplay::flush() {
    if (lost_) return;
    // A full socket keeps the rest for the next flush; only a broken one is a loss.
    if (wl_display_flush(display_) < 0 && errno != EAGAIN) lost("the connection to the compositor failed");
}

// Dispatches events while it waits, so the listeners, and onLost on failure, may run before this
// returns.
bool WaylandDisplay::roundtrip() {
    if (lost_) return false;
    // The result is the number of events dispatched, so zero is a success and only a negative
    // value means failure.
    if (wl_display_roundtrip(display_) < 0) {
        lost("the compositor closed the connection");
        return false;
    }
    return true;
}

// Runs when the loop reports the socket readable. Follows libwayland's prepare, read, dispatch
// sequence, in which a successful prepare has to be followed by a read or a cancel.
void WaylandDisplay::readable() {
    if (lost_) return;
    // Events another caller (a round trip) already read wait in the queue: dispatch those first.
    while (wl_display_prepare_read(display_) != 0) {
        // Prepare refuses as long as events are queued, so this empties the queue and the loop
        // tries again.
        if (wl_display_dispatch_pending(display_) < 0) return lost("the compositor closed the connection");
    }
    // Reading only queues the events; the second call runs the listeners.
    if (wl_display_read_events(display_) < 0 || wl_display_dispatch_pending(display_) < 0) {
        return lost("the compositor closed the connection");
    }
    // Listeners may have made requests, such as the keyboard taken when the seat's capabilities
    // change, and those should not wait for the next event.
    flush();
}

// Reports the loss once, whichever of flush, roundtrip or readable meets it first. The display and
// its proxies stay allocated until the destructor, so the pointers handed out do not dangle yet.
void WaylandDisplay::lost(const std::string& why) {
    if (lost_) return;
    // Set before the callback, so a flush or round trip made from inside onLost returns at once
    // instead of reporting again.
    lost_ = true;
    // A closed socket stays readable, which would wake the loop over and over.
    watch_.reset();
    std::string reason = why;
    // EPROTO means the compositor rejected a request. The reason then ends like "(protocol error 1
    // on wl_seat)", with "?" when the interface is not known.
    if (const int code = wl_display_get_error(display_); code == EPROTO) {
        const wl_interface* interface = nullptr;
        std::uint32_t id = 0;
        const std::uint32_t error = wl_display_get_protocol_error(display_, &interface, &id);
        reason += " (protocol error " + std::to_string(error) + " on " + (interface ? interface->name : "?") + ")";
    }
    if (onLost) onLost(reason);
}

// The two slots are the arrival and the removal of a global. For everything except outputs the
// first one announced wins and later ones are ignored while it is held.
const wl_registry_listener WaylandDisplay::registryListener = {
    [](void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
        auto* display = self(data);
        const std::string kind = interface;
        if (kind == wl_compositor_interface.name && !display->compositor_) {
            display->compositor_ = static_cast<wl_compositor*>(
                wl_registry_bind(registry, name, &wl_compositor_interface, bounded(version, 4)));
        } else if (kind == wl_shm_interface.name && !display->shm_) {
            display->shm_ = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
        } else if (kind == wl_seat_interface.name && !display->seat_) {
            // The keyboard and pointer inherit the seat's version, so this limit also decides
            // which events their listeners can receive.
            display->seat_ = static_cast<wl_seat*>(
                wl_registry_bind(registry, name, &wl_seat_interface, bounded(version, 5)));
            // A removal carries only this number, so it is kept to recognise the seat going away.
            display->seatName_ = name;
            wl_seat_add_listener(display->seat_, &seatListener, display);
        } else if (kind == wl_output_interface.name) {
            Output output;
            output.name = name;
            // Version 4 is the one that brings the name event, from which the connector is filled.
            output.output = static_cast<wl_output*>(
                wl_registry_bind(registry, name, &wl_output_interface, bounded(version, 4)));
            display->outputs_.push_back(output);
            // The listener's data is the display and not the vector's element, whose address
            // changes when the vector grows; the handlers look the entry up by its proxy.
            wl_output_add_listener(output.output, &outputListener, display);
        } else if (kind == zwlr_layer_shell_v1_interface.name && !display->layerShell_) {
            display->layerShell_ = static_cast<zwlr_layer_shell_v1*>(
                wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, bounded(version, 4)));
        } else if (kind == zwp_keyboard_shortcuts_inhibit_manager_v1_interface.name && !display->shortcutsInhibitor_) {
            display->shortcutsInhibitor_ = static_cast<zwp_keyboard_shortcuts_inhibit_manager_v1*>(
                wl_registry_bind(registry, name, &zwp_keyboard_shortcuts_inhibit_manager_v1_interface, 1));
        } else if (kind == zwlr_foreign_toplevel_manager_v1_interface.name && !display->toplevelManagerName_) {
            // Bound by whoever listens: the windows come right after the bind, and none may go unheard.
            display->toplevelManagerName_ = name;
            display->toplevelManagerVersion_ = bounded(version, 3);
        }
    },
    [](void* data, wl_registry*, std::uint32_t name) {
        auto* display = self(data);
        auto& outputs = display->outputs_;
        for (auto output = outputs.begin(); output != outputs.end(); ++output) {
            if (output->name == name) {
                wl_output_destroy(output->output);
                // Erasing invalidates the iterator, so the search has to end here.
                outputs.erase(output);
                return;
            }
        }
        // The devices go before their seat. Clearing seat_ also lets a seat announced later be
        // bound in its place.
        if (name == display->seatName_ && display->seat_) {
            display->releaseKeyboard();
            display->releasePointer();
            wl_seat_destroy(display->seat_);
            display->seat_ = nullptr;
        }
    },
};

// The capabilities come as a full bitmask, after the bind and again on each change, so both
// updates work from the whole set and not from a difference.
const wl_seat_listener WaylandDisplay::seatListener = {
    [](void* data, wl_seat*, std::uint32_t capabilities) {
        self(data)->updateKeyboard(capabilities);
        self(data)->updatePointer(capabilities);
    },
    [](void*, wl_seat*, const char*) {},
};

void WaylandDisplay::updateKeyboard(std::uint32_t capabilities) {
    // A keyboard object can go dead when the last keyboard goes away: take a fresh one whenever one comes back.
    releaseKeyboard();
    // Without the keyboard bit the release above is all that happens, and hasKeyboard() turns
    // false.
    if (!(capabilities & WL_SEAT_CAPABILITY_KEYBOARD) || !seat_) return;
    keyboard_ = wl_seat_get_keyboard(seat_);
    wl_keyboard_add_listener(keyboard_, &keyboardEvents, this);
}

// Leaves keymap_ alone; it stays until the next keymap event replaces it.
void WaylandDisplay::releaseKeyboard() {
    if (!keyboard_) return;
    // The release request tells the compositor to drop its side too, but exists only from version
    // 3; on an older seat, destroy frees just the client's object.
    if (wl_keyboard_get_version(keyboard_) >= WL_KEYBOARD_RELEASE_SINCE_VERSION) {
        wl_keyboard_release(keyboard_);
    } else {
        wl_keyboard_destroy(keyboard_);
    }
    keyboard_ = nullptr;
}

void WaylandDisplay::updatePointer(std::uint32_t capabilities) {
    const bool has = capabilities & WL_SEAT_CAPABILITY_POINTER;
    // Acts only on a change: with the bit set and a pointer held, the pointer is kept, unlike the
    // keyboard, which is replaced each time.
    if (has == (pointer_ != nullptr) || !seat_) return;
    if (!has) return releasePointer();
    pointer_ = wl_seat_get_pointer(seat_);
    wl_pointer_add_listener(pointer_, &pointerEvents, this);
}

void WaylandDisplay::releasePointer() {
    if (!pointer_) return;
    if (wl_pointer_get_version(pointer_) >= WL_POINTER_RELEASE_SINCE_VERSION) {
        wl_pointer_release(pointer_);
    } else {
        wl_pointer_destroy(pointer_);
    }
    pointer_ = nullptr;
}

// The slots follow the protocol's event order. The unused ones hold empty functions because
// libwayland aborts when an event meets a null slot.
const wl_pointer_listener WaylandDisplay::pointerEvents = {
    // enter
    [](void* data, wl_pointer*, std::uint32_t, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
        // Wayland's fixed-point numbers count in 1/256, so a raw 2560 becomes 10.0.
        if (auto& on = self(data)->pointerListener.onEnter) on(surface, wl_fixed_to_double(x), wl_fixed_to_double(y));
    },
    // leave
    [](void* data, wl_pointer*, std::uint32_t, wl_surface* surface) {
        if (auto& on = self(data)->pointerListener.onLeave) on(surface);
    },
    // motion
    [](void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
        if (auto& on = self(data)->pointerListener.onMotion) on(wl_fixed_to_double(x), wl_fixed_to_double(y));
    },
    // button
    [](void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t button, std::uint32_t state) {
        if (auto& on = self(data)->pointerListener.onButton) on(button, state == WL_POINTER_BUTTON_STATE_PRESSED);
    },
    // axis
    [](void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {},
    // frame
    [](void*, wl_pointer*) {},
    // axis_source
    [](void*, wl_pointer*, std::uint32_t) {},
    // axis_stop
    [](void*, wl_pointer*, std::uint32_t, std::uint32_t) {},
    // axis_discrete
    [](void*, wl_pointer*, std::uint32_t, std::int32_t) {},
    // axis_value120 (version 8, never bound)
    [](void*, wl_pointer*, std::uint32_t, std::int32_t) {},
};

const wl_keyboard_listener WaylandDisplay::keyboardEvents = {
    // keymap
    [](void* data, wl_keyboard*, std::uint32_t format, int fd, std::uint32_t size) {
        auto* display = self(data);
        FileDescriptor owned(fd);
        xkb_keymap* keymap = nullptr;
        // A zero size cannot be mapped, and the upper limit is 4 MiB. Whatever fails here leaves
        // keymap null, which is passed on as such.
        if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0 && size <= maxKeymapBytes && display->xkbContext_) {
            void* text = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, owned.get(), 0);
            if (text != MAP_FAILED) {
                // The compositor's text ends with a NUL byte within `size`.
                keymap = xkb_keymap_new_from_buffer(display->xkbContext_, static_cast<const char*>(text),
                                                    ::strnlen(static_cast<const char*>(text), size),
                                                    XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
                ::munmap(text, size);
            }
        }
        // The old keymap is dropped even when the new one could not be read, since it no longer
        // describes the keys. A listener that stores the pointer needs its own reference, because
        // the next keymap event releases this one.
        if (display->keymap_) xkb_keymap_unref(display->keymap_);
        display->keymap_ = keymap;
        if (display->keyboardListener.onKeymap) display->keyboardListener.onKeymap(keymap);
    },
    // enter
    [](void* data, wl_keyboard*, std::uint32_t, wl_surface* surface, wl_array* keys) {
        std::vector<std::uint32_t> held;
        const auto* key = static_cast<const std::uint32_t*>(keys->data);
        // The array's size is in bytes: 8 bytes are two keys, and a kernel code of 30 is reported
        // as 38.
        for (std::size_t i = 0; i < keys->size / sizeof(std::uint32_t); ++i) held.push_back(key[i] + 8);
        if (auto& on = self(data)->keyboardListener.onEnter) on(surface, held);
    },
    // leave
    [](void* data, wl_keyboard*, std::uint32_t, wl_surface* surface) {
        if (auto& on = self(data)->keyboardListener.onLeave) on(surface);
    },
    // key
    [](void* data, wl_keyboard*, std::uint32_t, std::uint32_t time, std::uint32_t key, std::uint32_t state) {
        if (auto& on = self(data)->keyboardListener.onKey) on(key + 8, state == WL_KEYBOARD_KEY_STATE_PRESSED, time);
    },
    // modifiers
    [](void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked,
       std::uint32_t group) {
        if (auto& on = self(data)->keyboardListener.onModifiers) on(depressed, latched, locked, group);
    },
    // repeat_info: the switcher's keys do not repeat.
    [](void*, wl_keyboard*, std::int32_t, std::int32_t) {},
};

const wl_output_listener WaylandDisplay::outputListener = {
    // geometry
    [](void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, const char*,
       const char*, std::int32_t) {},
    // mode
    // The current mode, in the output's own pixels.
    [](void* data, wl_output* output, std::uint32_t flags, std::int32_t width, std::int32_t height, std::int32_t) {
        // A compositor may also list modes that are not in use; those must not overwrite the size.
        if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
        for (auto& known : self(data)->outputs_) {
            if (known.output == output) {
                // A negative size becomes 0, the same value as not yet known.
                known.pixelWidth = std::max(0, width);
                known.pixelHeight = std::max(0, height);
            }
        }
    },
    // done
    [](void*, wl_output*) {},
    // scale
    [](void* data, wl_output* output, std::int32_t factor) {
        for (auto& known : self(data)->outputs_) {
            // Kept at 1 or more, so the scale can be used as a divisor.
            if (known.output == output) known.scale = std::max(1, factor);
        }
    },
    // name (version 4)
    [](void* data, wl_output* output, const char* name) {
        for (auto& known : self(data)->outputs_) {
            if (known.output == output) known.connector = name ? name : "";
        }
    },
    // description
    [](void*, wl_output*, const char*) {},
};

}  // namespace pavlune::platform::wayland
