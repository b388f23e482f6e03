// An invisible overlay surface that holds the keyboard, and the shortcuts inhibitor, for the length of a gesture.
#include "platform/wayland/KeyboardFocusSurface.h"

#include <keyboard-shortcuts-inhibit-unstable-v1-client-protocol.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wlr-layer-shell-unstable-v1-client-protocol.h>

#include "platform/FileDescriptor.h"
#include "platform/wayland/WaylandDisplay.h"

namespace pavlune::platform::wayland {

namespace {

// The table is shared by all instances; the data pointer given at registration tells the thunks
// which one an event belongs to, so that object must outlive its layer surface. The destructor
// sees to this through hide().
const zwlr_layer_surface_v1_listener layerListener = {
    [](void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial, std::uint32_t width, std::uint32_t height) {
        KeyboardFocusSurface::configuredThunk(data, layer, serial, width, height);
    },
    [](void* data, zwlr_layer_surface_v1* layer) { KeyboardFocusSurface::closedThunk(data, layer); },
};

}  // namespace

KeyboardFocusSurface::KeyboardFocusSurface(std::shared_ptr<WaylandDisplay> display) : display_(std::move(display)) {}

// hide() leaves the pixel buffer alone so that later gestures can reuse it; it is released only
// here, after the surface that showed it is gone.
KeyboardFocusSurface::~KeyboardFocusSurface() {
    hide();
    if (pixel_) wl_buffer_destroy(pixel_);
}

// True means the surface has been requested, not that the keyboard has come. LayerGestureTap
// learns of that from the keyboard's enter event and gives up after focusTimeoutSeconds.
bool KeyboardFocusSurface::show() {
    if (layer_) return true;
    if (!display_->layerShell() || !display_->compositor()) return false;
    surface_ = wl_compositor_create_surface(display_->compositor());
    // The pointer passes through: nothing of this surface takes it.
    wl_region* nothing = wl_compositor_create_region(display_->compositor());
    // An empty region accepts no input, while leaving the region unset would accept it everywhere.
    // The compositor copies the region, so it can be destroyed at once.
    wl_surface_set_input_region(surface_, nothing);
    wl_region_destroy(nothing);
    // No output named: the compositor puts it on the focused one.
    layer_ = zwlr_layer_shell_v1_get_layer_surface(display_->layerShell(), surface_, nullptr,
                                                   ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "pavlune-keyboard");
    zwlr_layer_surface_v1_add_listener(layer_, &layerListener, this);
    // A layer surface without anchors must name both dimensions; a zero would be a protocol error.
    zwlr_layer_surface_v1_set_size(layer_, 1, 1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(layer_, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
    // The inhibitor is optional: without it the surface still takes the keyboard, but the
    // compositor's own bindings may fire during the gesture.
    if (display_->shortcutsInhibitor() && display_->seat()) {
        inhibitor_ = zwp_keyboard_shortcuts_inhibit_manager_v1_inhibit_shortcuts(display_->shortcutsInhibitor(),
                                                                                  surface_, display_->seat());
    }
    // The first commit carries no buffer; the configure it brings is answered with the pixel.
    wl_surface_commit(surface_);
    display_->flush();
    return true;
}

// Safe to repeat or to call before show(), since each handle is checked and then cleared. The
// inhibitor and the layer role go before the wl_surface they were made for.
void KeyboardFocusSurface::hide() {
    if (inhibitor_) zwp_keyboard_shortcuts_inhibitor_v1_destroy(inhibitor_);
    if (layer_) zwlr_layer_surface_v1_destroy(layer_);
    if (surface_) wl_surface_destroy(surface_);
    inhibitor_ = nullptr;
    layer_ = nullptr;
    surface_ = nullptr;
    display_->flush();
}

void KeyboardFocusSurface::configuredThunk(void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial,
                                           std::uint32_t, std::uint32_t) {
    auto* self = static_cast<KeyboardFocusSurface*>(data);
    if (layer != self->layer_) return;
    // The acknowledgement must precede the commit that answers the configure. If no pixel could be
    // made, that commit carries no buffer and the surface stays unmapped.
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    if (self->attachTransparentPixel()) {
        wl_surface_attach(self->surface_, self->pixel_, 0, 0);
        wl_surface_damage(self->surface_, 0, 0, 1, 1);
    }
    wl_surface_commit(self->surface_);
    self->display_->flush();
}

void KeyboardFocusSurface::closedThunk(void* data, zwlr_layer_surface_v1* layer) {
    auto* self = static_cast<KeyboardFocusSurface*>(data);
    // Clearing the handles makes isShown() false, and the next show() builds a new surface.
    if (layer == self->layer_) self->hide();
}

bool KeyboardFocusSurface::attachTransparentPixel() {
    if (pixel_) return true;
    if (!display_->shm()) return false;
    FileDescriptor memory(::memfd_create("pavlune-pixel", MFD_CLOEXEC));
    // A new memfd is empty; growing it to 4 bytes gives one zeroed ARGB pixel.
    if (!memory || ::ftruncate(memory.get(), 4) != 0) return false;
    wl_shm_pool* pool = wl_shm_create_pool(display_->shm(), memory.get(), 4);
    // Zero bytes: one pixel with no alpha.
    pixel_ = wl_shm_pool_create_buffer(pool, 0, 1, 1, 4, WL_SHM_FORMAT_ARGB8888);
    // The buffer keeps the pool's memory alive, so neither the pool nor the descriptor is needed
    // afterwards.
    wl_shm_pool_destroy(pool);
    return pixel_ != nullptr;
}

}  // namespace pavlune::platform::wayland
