// Window pictures through Composite: redirection, NameWindowPixmap, GetImage and a box filter.
#include "platform/x11/X11WindowPictures.h"

#include <xcb/composite.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "platform/freedesktop/DesktopImage.h"

namespace pavlune::platform::x11 {
namespace {

// Takes a reduced copy of a window's content from the pixmap Composite keeps for it off screen. A
// window is redirected first, ahead of time by prepare or else by picture itself, and the moment
// is noted so that picture can hold back until the client has had time to paint. picture then
// names the pixmap, fetches its pixels, has reduce shrink them and stores the result, which serves
// later when the window is not viewable or a step fails. One mutex guards the stored pictures,
// their order and the redirection times; it is not held while waiting for a reply or sleeping.
constexpr double requestSeconds = 1.0;

// Whether images of this depth come as 32-bit little-endian pixels, the one layout read here.
bool isThirtyTwoBitLsb(xcb_connection_t* c, std::uint8_t depth) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
    // Depth and pixel size differ: depth 24 passes when the server pads it to 32 bits per pixel,
    // not when it packs it into 24. A depth the server does not list is refused.
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
        if (it.data->depth == depth) return it.data->bits_per_pixel == 32;
    }
    return false;
}

}  // namespace

X11WindowPictures::X11WindowPictures(std::shared_ptr<EwmhConnection> connection) : connection_(std::move(connection)) {
    // Returning early leaves available_ false, which prepare and picture test before they touch
    // connection_, so a null connection is not dereferenced.
    if (!connection_) return;
    xcb_connection_t* c = connection_->raw();
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_composite_id);
    if (!extension || !extension->present) return;
    auto version = connection_->xcb().reply(xcb_composite_query_version_reply, xcb_composite_query_version(c, 0, 4));
    // 0.1 fails, 0.2 passes, and so does 1.0 despite its lower minor number. A missing reply
    // counts as no Composite.
    available_ = version && (version->major_version > 0 || version->minor_version >= 2);
}

void X11WindowPictures::prepare(const std::vector<xcb_window_t>& windows) {
    if (!available_) return;
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    bool sent = false;
    for (xcb_window_t window : windows) {
        // The first time stands: listing a window again does not restart its wait in picture.
        if (redirected_.count(window)) continue;
        // Automatic: the server still draws the window where it was; its content is now kept off screen too.
        xcb_composite_redirect_window(connection_->raw(), window, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
        redirected_[window] = now;
        sent = true;
    }
    // Requests stay in xcb's buffer until flushed, while the settle time is already running from
    // now.
    if (sent) connection_->flush();
}

ImageRef X11WindowPictures::remembered(xcb_window_t window) {
    std::lock_guard lock(mutex_);
    auto found = pictures_.find(window);
    return found == pictures_.end() ? nullptr : found->second;
}

void X11WindowPictures::remember(xcb_window_t window, const ImageRef& picture) {
    std::lock_guard lock(mutex_);
    // A window pictured again keeps its place, so the order is that of first pictures, not of
    // latest ones.
    if (!pictures_.count(window)) pictureOrder_.push_back(window);
    pictures_[window] = picture;
    // The 129th window pushes out the first. Its redirection time goes with its picture, so the
    // next prepare sends the request again and the wait starts afresh.
    while (pictureOrder_.size() > keptPictures) {
        pictures_.erase(pictureOrder_.front());
        redirected_.erase(pictureOrder_.front());
        pictureOrder_.erase(pictureOrder_.begin());
    }
}

ImageRef X11WindowPictures::picture(xcb_window_t window, int maxWidth, int maxHeight) {
    if (!available_ || maxWidth <= 0 || maxHeight <= 0) return nullptr;
    auto& x = connection_->xcb();
    xcb_connection_t* c = connection_->raw();
    auto attributes = x.reply(xcb_get_window_attributes_reply, xcb_get_window_attributes(c, window));
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) return remembered(window);
    prepare({window});
    std::chrono::steady_clock::time_point since;
    {
        // Locked for the lookup alone, so that prepare on another thread is not held up by the
        // sleep below.
        std::lock_guard lock(mutex_);
        since = redirected_[window];
    }
    const auto waited = std::chrono::steady_clock::now() - since;
    // A window redirected 20 ms ago is given another 40 ms; one redirected 60 ms ago or more is
    // read at once.
    if (waited < settle) std::this_thread::sleep_for(settle - waited);

    // Asked for after the wait, as the window may have been resized meanwhile, and GetImage fails
    // for a rectangle that reaches outside the pixmap.
    auto geometry = x.reply(xcb_get_geometry_reply, xcb_get_geometry(c, window));
    if (!geometry || geometry->width == 0 || geometry->height == 0 || !isThirtyTwoBitLsb(c, geometry->depth)) {
        return remembered(window);
    }
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_composite_name_window_pixmap(c, window, pixmap);
    auto image = x.reply(xcb_get_image_reply, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, 0, 0,
                                                              geometry->width, geometry->height, ~0u));
    // The name holds the pixmap in the server until freed, even after the window has moved on to
    // another one, so it is released whether or not the image came.
    xcb_free_pixmap(c, pixmap);
    connection_->flush();
    if (!image) return remembered(window);
    // A window of 32 bits is premultiplied and often translucent: shown opaque, as it looks over its backdrop.
    const int width = geometry->width;
    const int height = geometry->height;
    // Rows of 32-bit pixels need no padding, hence a stride of width * 4.
    auto picture = reduce(xcb_get_image_data(image.get()), static_cast<std::size_t>(xcb_get_image_data_length(image.get())),
                          width, height, width * 4, false, maxWidth, maxHeight);
    if (!picture) return remembered(window);
    remember(window, picture);
    return picture;
}

ImageRef X11WindowPictures::reduce(const std::uint8_t* data, std::size_t length, int width, int height, int stride,
                                   bool hasAlpha, int maxWidth, int maxHeight) {
    if (!data || width <= 0 || height <= 0 || maxWidth <= 0 || maxHeight <= 0 || stride < width * 4) return nullptr;
    if (length < static_cast<std::size_t>(stride) * static_cast<std::size_t>(height)) return nullptr;
    // The 1.0 keeps small windows from being enlarged. 1920x1080 into 400x300 gives min(1, 0.208,
    // 0.278), so 400x225.
    const double factor = std::min({1.0, static_cast<double>(maxWidth) / width, static_cast<double>(maxHeight) / height});
    const int outWidth = std::max(1, static_cast<int>(std::lround(width * factor)));
    // A very flat window would round to nothing: 2000x2 into 100x100 has a factor of 0.05 and a
    // height of 0.1, raised to 1.
    const int outHeight = std::max(1, static_cast<int>(std::lround(height * factor)));
    std::vector<std::uint32_t> argb(static_cast<std::size_t>(outWidth) * static_cast<std::size_t>(outHeight));
    for (int oy = 0; oy < outHeight; ++oy) {
        // Each box starts where the last one ended, so no source row is skipped or counted twice:
        // 5 rows into 2 give rows 0-1 and 2-4. Columns are split the same way.
        const int y0 = oy * height / outHeight;
        const int y1 = std::max(y0 + 1, (oy + 1) * height / outHeight);
        for (int ox = 0; ox < outWidth; ++ox) {
            const int x0 = ox * width / outWidth;
            const int x1 = std::max(x0 + 1, (ox + 1) * width / outWidth);
            std::uint64_t sum[4] = {0, 0, 0, 0};
            for (int y = y0; y < y1; ++y) {
                const std::uint8_t* row = data + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
                for (int xx = x0; xx < x1; ++xx) {
                    const std::uint8_t* p = row + static_cast<std::size_t>(xx) * 4;
                    for (int k = 0; k < 4; ++k) sum[k] += p[k];
                }
            }
            const std::uint64_t n = static_cast<std::uint64_t>(y1 - y0) * static_cast<std::uint64_t>(x1 - x0);
            const std::uint32_t b = static_cast<std::uint32_t>(sum[0] / n), g = static_cast<std::uint32_t>(sum[1] / n),
                                r = static_cast<std::uint32_t>(sum[2] / n);
            const std::uint32_t a = hasAlpha ? static_cast<std::uint32_t>(sum[3] / n) : 0xFF;
            argb[static_cast<std::size_t>(oy) * static_cast<std::size_t>(outWidth) + static_cast<std::size_t>(ox)] =
                (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    return freedesktop::DesktopImage::pixels(
        {static_cast<std::uint32_t>(outWidth), static_cast<std::uint32_t>(outHeight)}, std::move(argb));
}

}  // namespace pavlune::platform::x11
