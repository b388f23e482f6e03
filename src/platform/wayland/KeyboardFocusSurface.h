// An invisible overlay surface that holds the keyboard for the length of a gesture: exclusive keyboard focus
// (so the held modifier's release reaches us, not the focused application) and, while it has the focus, the
// compositor's own shortcuts inhibited (so Tab, Shift-Tab and Escape arrive as keys instead of firing bindings).
#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <memory>

struct zwlr_layer_surface_v1;
struct zwp_keyboard_shortcuts_inhibitor_v1;

namespace pavlune::platform::wayland {

class WaylandDisplay;

class KeyboardFocusSurface {
public:
    explicit KeyboardFocusSurface(std::shared_ptr<WaylandDisplay> display);
    ~KeyboardFocusSurface();
    KeyboardFocusSurface(const KeyboardFocusSurface&) = delete;
    KeyboardFocusSurface& operator=(const KeyboardFocusSurface&) = delete;

    // False when the compositor offers no layer shell.
    bool show();
    void hide();
    bool isShown() const { return layer_ != nullptr; }
    // Whether a keyboard event names this surface.
    bool is(const wl_surface* surface) const { return surface && surface == surface_; }

    // The layer surface's events (public for the listener table).
    static void configuredThunk(void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial, std::uint32_t width,
                                std::uint32_t height);
    static void closedThunk(void* data, zwlr_layer_surface_v1* layer);

private:
    bool attachTransparentPixel();

    std::shared_ptr<WaylandDisplay> display_;
    wl_surface* surface_ = nullptr;
    zwlr_layer_surface_v1* layer_ = nullptr;
    zwp_keyboard_shortcuts_inhibitor_v1* inhibitor_ = nullptr;
    wl_buffer* pixel_ = nullptr;
};

}  // namespace pavlune::platform::wayland
