// The switcher panel on a Wayland compositor: an overlay layer surface with the panel's pixels.
#include "platform/wayland/PanelLayerSurface.h"

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wlr-layer-shell-unstable-v1-client-protocol.h>

#include <algorithm>
#include <cstring>

#include "platform/FileDescriptor.h"
#include "platform/Log.h"
#include "platform/wayland/WaylandDisplay.h"

namespace pavlune::platform::wayland {

namespace {

const zwlr_layer_surface_v1_listener layerListener = {
    [](void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial, std::uint32_t width, std::uint32_t height) {
        PanelLayerSurface::configuredThunk(data, layer, serial, width, height);
    },
    [](void* data, zwlr_layer_surface_v1* layer) { PanelLayerSurface::closedThunk(data, layer); },
};

// A release means the compositor has finished reading a buffer, so it may be written again.
const wl_buffer_listener bufferListener = {
    [](void* data, wl_buffer* buffer) { PanelLayerSurface::releasedThunk(data, buffer); },
};

// Each premultiplied channel times the opacity: the whole picture fades, as a translucent window would.
void copyFaded(const std::uint32_t* from, std::uint32_t* to, std::size_t count, double opacity) {
    if (opacity >= 1.0) {
        std::memcpy(to, from, count * sizeof(std::uint32_t));
        return;
    }
    // The factor is in 256ths and stays at 255 or below here, so a channel's product fits in 16
    // bits and two channels can share one multiplication without spilling into each other.
    const auto factor = static_cast<std::uint32_t>(std::clamp(opacity, 0.0, 1.0) * 256.0);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t p = from[i];
        // Red and blue are scaled in place and shifted back; alpha and green are shifted down
        // first, so their products already land in the right bytes. At opacity 0.5 the factor is
        // 128 and 0xFF804020 gives rb 0x00400010 and ag 0x7F002000, together 0x7F402010.
        const std::uint32_t rb = ((p & 0x00FF00FFu) * factor >> 8) & 0x00FF00FFu;
        const std::uint32_t ag = (((p >> 8) & 0x00FF00FFu) * factor) & 0xFF00FF00u;
        to[i] = rb | ag;
    }
}

}  // namespace

PanelLayerSurface::PanelLayerSurface(std::shared_ptr<WaylandDisplay> display) : display_(std::move(display)) {
    listenToPointer();
}

PanelLayerSurface::~PanelLayerSurface() {
    withdraw();
    dropBuffers();
    // The listeners capture a bare this, so they must not outlive the panel.
    display_->pointerListener = {};
}

// Takes the display's single pointer listener slot, replacing whatever was there. Motion and
// button events name no surface, so the last enter decides whether they belong to the panel.
void PanelLayerSurface::listenToPointer() {
    WaylandDisplay::PointerListener listener;
    listener.onEnter = [this](wl_surface* surface, double x, double y) {
        pointerInside_ = surface && surface == surface_;
        pointerX_ = x;
        pointerY_ = y;
        if (pointerInside_ && onPointerMotion) onPointerMotion(x, y);
    };
    listener.onLeave = [this](wl_surface*) { pointerInside_ = false; };
    listener.onMotion = [this](double x, double y) {
        if (!pointerInside_) return;
        pointerX_ = x;
        pointerY_ = y;
        if (onPointerMotion) onPointerMotion(x, y);
    };
    listener.onButton = [this](std::uint32_t button, bool pressed) {
        // A button event carries no position; the click uses the one kept from the latest enter or
        // motion.
        if (pointerInside_ && pressed && button == BTN_LEFT && onClick) onClick(pointerX_, pointerY_);
    };
    display_->pointerListener = std::move(listener);
}

// True means the picture was accepted, not that it is visible: it may still wait for the first
// configure or for a free buffer. A newer call overwrites a waiting picture, so only the latest is
// shown. Width and height are in buffer pixels.
bool PanelLayerSurface::present(const std::uint32_t* pixels, int width, int height, int strideBytes, int scale,
                                double opacity) {
    if (!display_->layerShell() || !display_->compositor() || !display_->shm() || width <= 0 || height <= 0) {
        return false;
    }
    scale = std::max(1, scale);
    // The picture is kept, faded, until a buffer is free to take it.
    pending_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // Source rows may be padded, so they are stepped by strideBytes, while the kept copy is packed
    // at exactly width pixels a row.
    for (int row = 0; row < height; ++row) {
        const auto* line = reinterpret_cast<const std::uint32_t*>(reinterpret_cast<const std::uint8_t*>(pixels) +
                                                                  static_cast<std::size_t>(row) * strideBytes);
        copyFaded(line, pending_.data() + static_cast<std::size_t>(row) * width, static_cast<std::size_t>(width),
                  opacity);
    }
    pendingWidth_ = width;
    pendingHeight_ = height;
    pendingOpacity_ = opacity;
    pendingScale_ = scale;
    hasPending_ = true;
    if (!layer_) {
        surface_ = wl_compositor_create_surface(display_->compositor());
        // No output named: the compositor puts it on the focused one; no anchor: centred there.
        layer_ = zwlr_layer_shell_v1_get_layer_surface(display_->layerShell(), surface_, nullptr,
                                                       ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "pavlune");
        zwlr_layer_surface_v1_add_listener(layer_, &layerListener, this);
        zwlr_layer_surface_v1_set_keyboard_interactivity(layer_, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
        // Layer surface sizes are in logical units: a 1200 by 400 picture at scale 2 asks for 600
        // by 200.
        zwlr_layer_surface_v1_set_size(layer_, static_cast<std::uint32_t>(width / scale),
                                       static_cast<std::uint32_t>(height / scale));
        configured_ = false;
        // A layer surface may not have a buffer before its first configure. This empty commit asks
        // for that configure, and configuredThunk then draws the pending picture.
        wl_surface_commit(surface_);
        display_->flush();
        return true;
    }
    commitPending();
    return true;
}

// The one place where pictures reach the compositor, called from present(), from a configure and
// from a buffer release. It does nothing until a picture is waiting and the surface is configured,
// so any of the three may come first.
void PanelLayerSurface::commitPending() {
    if (!hasPending_ || !layer_ || !configured_) return;
    if (pendingWidth_ != bufferWidth_ || pendingHeight_ != bufferHeight_) {
        // Both old buffers go: the compositor copies shared-memory buffers when it takes them.
        dropBuffers();
        // On failure the picture stays pending and the buffer size stays zero, so the next call
        // tries again.
        if (!makeBuffers(pendingWidth_, pendingHeight_)) return;
        zwlr_layer_surface_v1_set_size(layer_, static_cast<std::uint32_t>(pendingWidth_ / pendingScale_),
                                       static_cast<std::uint32_t>(pendingHeight_ / pendingScale_));
    }
    // With two buffers, one can be filled while the compositor still reads the other; writing into
    // a busy one could tear the visible picture.
    Buffer* free = nullptr;
    for (auto& buffer : buffers_) {
        if (!buffer.busy) {
            free = &buffer;
            break;
        }
    }
    if (!free) return;  // shown when the compositor releases one
    std::memcpy(free->pixels, pending_.data(), pending_.size() * sizeof(std::uint32_t));
    hasPending_ = false;
    // Stays set until releasedThunk clears it.
    free->busy = true;
    scale_ = pendingScale_;
    wl_surface_set_buffer_scale(surface_, scale_);
    wl_surface_attach(surface_, free->buffer, 0, 0);
    // Damage is given in buffer pixels, so the scale does not enter into it.
    wl_surface_damage_buffer(surface_, 0, 0, bufferWidth_, bufferHeight_);
    wl_surface_commit(surface_);
    display_->flush();
    // The gesture's first picture handed to the compositor: where the latency harnesses stop the clock on a
    // compositor that lends them no screen copies.
    if (!committed_) {
        committed_ = true;
        platform::log("[Pavlune][PANEL] first frame committed");
    }
    // Logged once the picture shows at full strength: a frame of the fade in is not yet what the user reads.
    if (!onScreen_ && pendingOpacity_ >= 1.0) {
        onScreen_ = true;
        platform::log("[Pavlune][PANEL] on screen");
    }
}

// Both buffers share one mapping, one after the other. For 600 by 200 the stride is 2400 and one
// buffer takes 480000 bytes, so the pool holds 960000 and the second starts at offset 480000. The
// size fields are set last, so they describe only buffers that exist.
bool PanelLayerSurface::makeBuffers(int width, int height) {
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    const std::size_t one = stride * static_cast<std::size_t>(height);
    FileDescriptor memory(::memfd_create("pavlune-panel", MFD_CLOEXEC));
    if (!memory || ::ftruncate(memory.get(), static_cast<off_t>(one * 2)) != 0) return false;
    // The mapping stays valid once the descriptor is closed; dropBuffers() unmaps it.
    void* mapped = ::mmap(nullptr, one * 2, PROT_READ | PROT_WRITE, MAP_SHARED, memory.get(), 0);
    if (mapped == MAP_FAILED) return false;
    memory_ = mapped;
    memorySize_ = one * 2;
    wl_shm_pool* pool = wl_shm_create_pool(display_->shm(), memory.get(), static_cast<std::int32_t>(one * 2));
    for (int i = 0; i < 2; ++i) {
        auto& buffer = buffers_[i];
        buffer.buffer = wl_shm_pool_create_buffer(pool, static_cast<std::int32_t>(one * i), width, height,
                                                  static_cast<std::int32_t>(stride), WL_SHM_FORMAT_ARGB8888);
        buffer.pixels = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(mapped) + one * i);
        buffer.busy = false;
        wl_buffer_add_listener(buffer.buffer, &bufferListener, this);
    }
    wl_shm_pool_destroy(pool);
    bufferWidth_ = width;
    bufferHeight_ = height;
    return true;
}

// Zeroing the size makes the next commitPending() see a mismatch and allocate again.
void PanelLayerSurface::dropBuffers() {
    for (auto& buffer : buffers_) {
        if (buffer.buffer) wl_buffer_destroy(buffer.buffer);
        buffer = Buffer{};
    }
    if (memory_) ::munmap(memory_, memorySize_);
    memory_ = nullptr;
    memorySize_ = 0;
    bufferWidth_ = 0;
    bufferHeight_ = 0;
}

void PanelLayerSurface::withdraw() {
    if (onScreen_) platform::log("[Pavlune][PANEL] withdrawn");
    onScreen_ = false;
    committed_ = false;
    // The layer role is destroyed before its wl_surface, as the protocol requires.
    if (layer_) zwlr_layer_surface_v1_destroy(layer_);
    if (surface_) wl_surface_destroy(surface_);
    layer_ = nullptr;
    surface_ = nullptr;
    configured_ = false;
    // A picture still waiting is discarded, so a late event cannot bring the panel back; only
    // another present() does.
    hasPending_ = false;
    pointerInside_ = false;
    // The next show starts from a fresh surface, and the old buffers may be the compositor's still.
    dropBuffers();
    display_->flush();
}

void PanelLayerSurface::configuredThunk(void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial,
                                        std::uint32_t, std::uint32_t) {
    auto* self = static_cast<PanelLayerSurface*>(data);
    // Ignores an event for a layer surface that has since been replaced or withdrawn.
    if (layer != self->layer_) return;
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    const bool first = !self->configured_;
    self->configured_ = true;
    // The first configure is what lets the waiting picture out. If no buffer is free,
    // commitPending() commits nothing and the acknowledgement takes effect with the commit that
    // follows a release.
    if (first || self->hasPending_) {
        self->commitPending();
    } else {
        // A later configure (the output changed, say) is answered with the picture already shown.
        wl_surface_commit(self->surface_);
        self->display_->flush();
    }
}

void PanelLayerSurface::closedThunk(void* data, zwlr_layer_surface_v1* layer) {
    auto* self = static_cast<PanelLayerSurface*>(data);
    // withdraw() resets everything, so a later present() starts over with a new surface.
    if (layer == self->layer_) self->withdraw();
}

void PanelLayerSurface::releasedThunk(void* data, wl_buffer* buffer) {
    auto* self = static_cast<PanelLayerSurface*>(data);
    for (auto& known : self->buffers_) {
        if (known.buffer == buffer) known.busy = false;
    }
    // A picture that found both buffers busy is shown now; with none waiting this does nothing.
    self->commitPending();
}

}  // namespace pavlune::platform::wayland
