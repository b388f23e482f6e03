// Pictures of client windows through the Composite extension: each window is redirected (automatically, so it
// still shows as before) the first time the strip lists it, and its pixmap read and reduced when asked for.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Image.h"
#include "platform/x11/EwmhConnection.h"

namespace pavlune::platform::x11 {

// Thread-safe: the redirections are made on the main thread, the pictures taken on a background one.
class X11WindowPictures {
public:
    // How long a client is given to paint a window once it is redirected (what was covered is exposed to it).
    static constexpr std::chrono::milliseconds settle{60};
    // Pictures kept for windows that are no longer shown (minimised, on another desktop).
    static constexpr std::size_t keptPictures = 128;

    explicit X11WindowPictures(std::shared_ptr<EwmhConnection> connection);

    // Whether the server offers Composite 0.2 (NameWindowPixmap); without it no picture is ever taken.
    bool isAvailable() const { return available_; }
    // Redirects the windows not redirected yet; no round trip.
    void prepare(const std::vector<xcb_window_t>& windows);
    // The window's content reduced to fit the size, in proportion: taken now when the window is viewable, else
    // the last one taken, else null.
    ImageRef picture(xcb_window_t window, int maxWidth, int maxHeight);

    // 32-bit pixels (little-endian BGRA or BGRX, rows `stride` bytes apart) reduced to fit within the size, each
    // pixel the mean of its box; null for a size or stride that does not fit the data.
    static ImageRef reduce(const std::uint8_t* data, std::size_t length, int width, int height, int stride,
                           bool hasAlpha, int maxWidth, int maxHeight);

private:
    ImageRef remembered(xcb_window_t window);
    void remember(xcb_window_t window, const ImageRef& picture);

    std::shared_ptr<EwmhConnection> connection_;
    bool available_ = false;
    std::mutex mutex_;
    std::map<xcb_window_t, std::chrono::steady_clock::time_point> redirected_;
    std::map<xcb_window_t, ImageRef> pictures_;
    std::vector<xcb_window_t> pictureOrder_;  // oldest first
};

}  // namespace pavlune::platform::x11
