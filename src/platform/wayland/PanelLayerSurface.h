// The switcher panel on a Wayland compositor: an overlay layer surface centred on the focused output, showing
// pixels the panel painted, handing pointer movement and clicks back. It takes no keyboard: the gesture's own
// surface holds that.
#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct zwlr_layer_surface_v1;

namespace pavlune::platform::wayland {

class WaylandDisplay;

class PanelLayerSurface {
public:
    explicit PanelLayerSurface(std::shared_ptr<WaylandDisplay> display);
    ~PanelLayerSurface();
    PanelLayerSurface(const PanelLayerSurface&) = delete;
    PanelLayerSurface& operator=(const PanelLayerSurface&) = delete;

    // Shows the picture, or shows it anew: premultiplied ARGB pixels (as 32-bit words in host order) of
    // width × height device pixels, `scale` device pixels to a logical one, times `opacity`. False when the
    // compositor offers no layer shell or the pixels cannot be shared with it.
    bool present(const std::uint32_t* pixels, int width, int height, int strideBytes, int scale, double opacity);
    void withdraw();
    bool isShown() const { return layer_ != nullptr; }

    // Pointer positions in the panel's logical pixels.
    std::function<void(double x, double y)> onPointerMotion;
    std::function<void(double x, double y)> onClick;

    // The layer surface's and the buffers' events (public for the listener tables).
    static void configuredThunk(void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial, std::uint32_t width,
                                std::uint32_t height);
    static void closedThunk(void* data, zwlr_layer_surface_v1* layer);
    static void releasedThunk(void* data, wl_buffer* buffer);

private:
    struct Buffer {
        wl_buffer* buffer = nullptr;
        std::uint32_t* pixels = nullptr;
        bool busy = false;
    };
    bool makeBuffers(int width, int height);
    void dropBuffers();
    void commitPending();
    void listenToPointer();

    std::shared_ptr<WaylandDisplay> display_;
    wl_surface* surface_ = nullptr;
    zwlr_layer_surface_v1* layer_ = nullptr;
    bool configured_ = false;
    // A picture of this showing reached the compositor (logged once each way).
    bool onScreen_ = false;
    bool committed_ = false;
    // Two buffers in one shared memory pool: one the compositor may still read, one to draw into.
    Buffer buffers_[2];
    void* memory_ = nullptr;
    std::size_t memorySize_ = 0;
    int bufferWidth_ = 0;
    int bufferHeight_ = 0;
    // The picture to show once a buffer is free or the surface configured.
    std::vector<std::uint32_t> pending_;
    int pendingWidth_ = 0;
    int pendingHeight_ = 0;
    int pendingScale_ = 1;
    double pendingOpacity_ = 1.0;
    bool hasPending_ = false;
    int scale_ = 1;
    double pointerX_ = 0;
    double pointerY_ = 0;
    bool pointerInside_ = false;
};

}  // namespace pavlune::platform::wayland
