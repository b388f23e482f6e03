// The switcher's own Wayland connection: the globals its panel and keyboard need, the seat's keyboard with its
// keymap, and the outputs, dispatched from the process's fd loop. One per process, owned by the process entry.
#pragma once

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/FdEventLoop.h"

struct zwlr_layer_shell_v1;
struct zwp_keyboard_shortcuts_inhibit_manager_v1;
struct zwlr_foreign_toplevel_manager_v1;
struct zwlr_foreign_toplevel_manager_v1_listener;

namespace pavlune::platform::wayland {

class WaylandDisplay : public std::enable_shared_from_this<WaylandDisplay> {
public:
    struct Output {
        wl_output* output = nullptr;
        std::uint32_t name = 0;
        std::string connector;  // "HEADLESS-1", "eDP-1": what sway's IPC calls it
        int scale = 1;
        // The current mode; 0 until the compositor tells it.
        int pixelWidth = 0;
        int pixelHeight = 0;
    };

    // What the seat's keyboard says, for whoever reads keys (the key source). Key codes are XKB's (the X
    // numbering): eight above the kernel's that Wayland sends.
    struct KeyboardListener {
        std::function<void(wl_surface* surface, const std::vector<std::uint32_t>& heldKeys)> onEnter;
        std::function<void(wl_surface* surface)> onLeave;
        std::function<void(std::uint32_t key, bool pressed, std::uint32_t time)> onKey;
        std::function<void(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked, std::uint32_t group)>
            onModifiers;
        // A new keymap (nothing: it could not be read), before the keys that use it.
        std::function<void(xkb_keymap* keymap)> onKeymap;
    };

    // What the seat's pointer says, for the panel. Positions are surface-local, in logical pixels.
    struct PointerListener {
        std::function<void(wl_surface* surface, double x, double y)> onEnter;
        std::function<void(wl_surface* surface)> onLeave;
        std::function<void(double x, double y)> onMotion;
        std::function<void(std::uint32_t button, bool pressed)> onButton;
    };

    // Nothing when there is no compositor to connect to. `name`: WAYLAND_DISPLAY's form, or a full path;
    // nothing uses the environment. Without a loop, events wait until one is attached.
    static std::shared_ptr<WaylandDisplay> connect(std::shared_ptr<posix::FdEventLoop> loop,
                                                   const std::optional<std::string>& name = std::nullopt);
    ~WaylandDisplay();
    WaylandDisplay(const WaylandDisplay&) = delete;
    WaylandDisplay& operator=(const WaylandDisplay&) = delete;

    // Dispatches events from `loop` from now on.
    void attach(std::shared_ptr<posix::FdEventLoop> loop);
    wl_display* display() const { return display_; }
    wl_compositor* compositor() const { return compositor_; }
    wl_shm* shm() const { return shm_; }
    wl_seat* seat() const { return seat_; }
    zwlr_layer_shell_v1* layerShell() const { return layerShell_; }
    zwp_keyboard_shortcuts_inhibit_manager_v1* shortcutsInhibitor() const { return shortcutsInhibitor_; }
    bool offersToplevelManager() const { return toplevelManagerName_ != 0; }
    // A manager of the compositor's windows with `listener` set before any of its events can arrive (they come
    // at once: the windows there already); the caller destroys it. Nothing when none is offered.
    zwlr_foreign_toplevel_manager_v1* bindToplevelManager(const zwlr_foreign_toplevel_manager_v1_listener* listener,
                                                          void* data);
    const std::vector<Output>& outputs() const { return outputs_; }
    std::optional<Output> outputNamed(const std::string& connector) const;
    // The keymap the keyboard uses now; nothing before the compositor sent one.
    xkb_keymap* keymap() const { return keymap_; }
    bool hasKeyboard() const { return keyboard_ != nullptr; }

    // Sends what was asked; call after requests made outside this class.
    void flush();
    // Waits until the compositor has answered everything sent so far (events dispatched); false when the
    // connection is gone.
    bool roundtrip();

    KeyboardListener keyboardListener;
    PointerListener pointerListener;
    // The compositor went away or closed the connection on a protocol error.
    std::function<void(const std::string& why)> onLost;

private:
    explicit WaylandDisplay(wl_display* display);
    void readable();
    void lost(const std::string& why);
    void updateKeyboard(std::uint32_t capabilities);
    void releaseKeyboard();
    void updatePointer(std::uint32_t capabilities);
    void releasePointer();

    static const wl_registry_listener registryListener;
    static const wl_seat_listener seatListener;
    static const wl_keyboard_listener keyboardEvents;
    static const wl_pointer_listener pointerEvents;
    static const wl_output_listener outputListener;

    wl_display* display_;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    wl_seat* seat_ = nullptr;
    std::uint32_t seatName_ = 0;
    wl_keyboard* keyboard_ = nullptr;
    wl_pointer* pointer_ = nullptr;
    zwlr_layer_shell_v1* layerShell_ = nullptr;
    zwp_keyboard_shortcuts_inhibit_manager_v1* shortcutsInhibitor_ = nullptr;
    std::uint32_t toplevelManagerName_ = 0;
    std::uint32_t toplevelManagerVersion_ = 0;
    std::vector<Output> outputs_;
    xkb_context* xkbContext_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    std::shared_ptr<posix::FdEventLoop> loop_;
    std::unique_ptr<posix::FdEventLoop::Watch> watch_;
    bool lost_ = false;
};

}  // namespace pavlune::platform::wayland
