// The desktop as the switcher panel sees it, through Qt's own X connection.
#include "platform/x11/X11PanelDesktop.h"

#include <xcb/render.h>
#include <xcb/xcb.h>

#include <QCursor>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/x11/XcbConnection.h"

namespace pavlune::platform::x11 {
namespace {

using platform::x11::XcbReply;

// Gets the connection Qt itself uses. It is null without a QGuiApplication or when Qt runs on
// another platform than X11, and every caller turns null into its own "nothing" answer. Qt owns
// the connection, so it must not be closed here.
xcb_connection_t* x11Connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Main thread only. An atom names the same thing for as long as the server runs: each is asked for once, not at
// every show.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    static std::map<std::string, xcb_atom_t> known;
    // Only successful answers are stored, so a request that failed is sent again at the next call.
    if (auto found = known.find(name); found != known.end()) return found->second;
    // The 0 (only_if_exists off) makes the server create a name nobody has used yet, so
    // XCB_ATOM_NONE here means the request itself failed.
    const auto cookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookie, nullptr));
    if (!reply) return XCB_ATOM_NONE;
    known.emplace(name, reply->atom);
    return reply->atom;
}

// Takes the first screen in the setup data; with no screen at all the answer is XCB_WINDOW_NONE,
// which callers must test before using it.
xcb_window_t rootWindow(xcb_connection_t* c) {
    const xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    return it.rem > 0 ? it.data->root : xcb_window_t{XCB_WINDOW_NONE};
}

bool x11Compositing() {
    xcb_connection_t* c = x11Connection();
    if (!c) return false;
    // By convention a compositing manager owns the selection _NET_WM_CM_Sn for its screen n. S0
    // fits the first screen, the one rootWindow() picks. No owner means nobody is compositing.
    const xcb_atom_t selection = atom(c, "_NET_WM_CM_S0");
    if (selection == XCB_ATOM_NONE) return false;
    XcbReply<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
    return reply && reply->owner != XCB_WINDOW_NONE;
}

// Centre of the focused window (_NET_ACTIVE_WINDOW) in root pixels.
std::optional<QPoint> focusedWindowCentre() {
    xcb_connection_t* c = x11Connection();
    if (!c) return std::nullopt;
    const xcb_window_t root = rootWindow(c);
    const xcb_atom_t active = atom(c, "_NET_ACTIVE_WINDOW");
    if (root == XCB_WINDOW_NONE || active == XCB_ATOM_NONE) return std::nullopt;
    // The length 1 counts 32-bit units, so at most one window id comes back. A missing property
    // gives a reply of type none and no data, hence the type and length tests before the value is
    // read.
    XcbReply<xcb_get_property_reply_t> property(
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, active, XCB_ATOM_WINDOW, 0, 1), nullptr));
    if (!property || property->type != XCB_ATOM_WINDOW || xcb_get_property_value_length(property.get()) < 4) {
        return std::nullopt;
    }
    const xcb_window_t window = *static_cast<const xcb_window_t*>(xcb_get_property_value(property.get()));
    if (window == XCB_WINDOW_NONE) return std::nullopt;
    // Both asked for before either answer is awaited: one wait, not two.
    const auto geometryCookie = xcb_get_geometry(c, window);
    // A window's own geometry is relative to its parent, which is often a window manager's frame.
    // Translating its corner (0, 0) to the root gives the true position.
    const auto originCookie = xcb_translate_coordinates(c, window, root, 0, 0);
    XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, geometryCookie, nullptr));
    XcbReply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(c, originCookie, nullptr));
    // The window may have been destroyed since the property was read; its requests then fail and
    // the replies are null.
    if (!geometry || !origin) return std::nullopt;
    // For example, an origin of (100, 50) and a size of 800 × 600 give (500, 350).
    return QPoint(origin->dst_x + geometry->width / 2, origin->dst_y + geometry->height / 2);
}

QScreen* focusedScreen() {
    // The centre is in root pixels while Qt's screen geometry is in scaled points, so each size is
    // multiplied back first. A 1920 × 1080 screen at (0, 0) with ratio 2 covers 3840 × 2160
    // pixels, so a centre at (3000, 1000) is found on it.
    if (const auto centre = focusedWindowCentre()) {
        for (QScreen* screen : QGuiApplication::screens()) {
            // A screen keeps its native top-left; only its size is scaled.
            const QRect native(screen->geometry().topLeft(), screen->geometry().size() * screen->devicePixelRatio());
            if (native.contains(*centre)) return screen;
        }
    }
    // Reached when no focused window is known or its centre lies on no screen. Null when Qt has no
    // screens, which visibleFrame() has to handle.
    return QGuiApplication::primaryScreen();
}

void x11BlurBehind(QWidget& window, const std::vector<QRect>& rects) {
    xcb_connection_t* c = x11Connection();
    // winId() below would create a native window for a widget that has none, so such a widget is
    // left alone.
    if (!c || !window.windowHandle()) return;
    const xcb_atom_t property = atom(c, "_KDE_NET_WM_BLUR_BEHIND_REGION");
    if (property == XCB_ATOM_NONE) return;
    // The property holds device pixels, four numbers per rectangle: at ratio 1.5, (10, 10, 100 ×
    // 50) becomes 15, 15, 150, 75. Fractions are cut off.
    const double ratio = window.devicePixelRatioF();
    std::vector<std::uint32_t> data;
    for (const QRect& r : rects) {
        data.push_back(static_cast<std::uint32_t>(r.x() * ratio));
        data.push_back(static_cast<std::uint32_t>(r.y() * ratio));
        data.push_back(static_cast<std::uint32_t>(r.width() * ratio));
        data.push_back(static_cast<std::uint32_t>(r.height() * ratio));
    }
    // The length counts 32-bit values, not bytes. An empty list still writes the property, with no
    // values in it; it doesn't delete it.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()), property,
                        XCB_ATOM_CARDINAL, 32, static_cast<std::uint32_t>(data.size()), data.data());
    // No reply is awaited here, so without the flush the request could stay in the client's
    // buffer.
    xcb_flush(c);
}

bool unscaledScreens() {
    // Root pixels are screen points only on an unscaled screen.
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen->devicePixelRatio() != 1.0) return false;
    }
    return true;
}

// 24-bit colour in 32-bit pixels is the one layout read here; a null image for anything else.
QImage fromZPixmap(const xcb_get_image_reply_t* image, int width, int height) {
    // The rows are read as width × 4 bytes without padding, so a 10 × 4 image needs at least 160
    // bytes. A null image from a failed request ends here too.
    if (!image || image->depth != 24 || xcb_get_image_data_length(image) < width * height * 4) return {};
    // This image only borrows the reply's bytes, which are freed with the reply. The conversion
    // returns one with its own memory, so the result may outlive it.
    QImage pixels(xcb_get_image_data(image), width, height, width * 4, QImage::Format_RGB32);
    return pixels.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// What the screen shows under each rectangle (the root with its children), every request sent before any
// answer is awaited. Empty when the server's pixels are not the screen's points.
std::vector<QImage> rootAreas(const std::vector<QRect>& areas) {
    xcb_connection_t* c = x11Connection();
    if (!c || !unscaledScreens()) return {};
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen) return {};
    const QRect bounds(0, 0, screen->width_in_pixels, screen->height_in_pixels);
    std::vector<QRect> clipped;
    std::vector<xcb_get_image_cookie_t> cookies;
    for (const QRect& area : areas) {
        // The server refuses to read a rectangle that reaches outside the root, so the request is
        // made for the part inside.
        clipped.push_back(area.intersected(bounds));
        const QRect& r = clipped.back();
        cookies.push_back(xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, static_cast<std::int16_t>(r.x()),
                                        static_cast<std::int16_t>(r.y()), static_cast<std::uint16_t>(r.width()),
                                        static_cast<std::uint16_t>(r.height()), ~0u));
    }
    std::vector<QImage> images;
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        XcbReply<xcb_get_image_reply_t> image(xcb_get_image_reply(c, cookies[i], nullptr));
        // The result keeps one entry per area, in order, so callers can match them by index. An
        // area that had to be clipped gets a null image: one at x = -10 and 100 wide comes back 90
        // wide and no longer equals what was asked for.
        images.push_back(clipped[i] == areas[i] ? fromZPixmap(image.get(), areas[i].width(), areas[i].height())
                                                : QImage());
    }
    return images;
}

// Tries the direct read first. Qt's own grab takes over on scaled screens, for areas partly off
// the root, and for pixel layouts that fromZPixmap() doesn't read.
QImage grabScreenArea(const QRect& area) {
    if (auto images = rootAreas({area}); images.size() == 1 && !images.front().isNull()) return images.front();
    QScreen* screen = QGuiApplication::screenAt(area.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return {};
    // grabWindow() counts from the screen's own corner: on a screen starting at x = 1920, an area
    // at x = 2000 becomes x = 80.
    const QRect local = area.translated(-screen->geometry().topLeft());
    return screen->grabWindow(0, local.x(), local.y(), local.width(), local.height()).toImage();
}

// The picture format of the root window's visual.
struct RenderFormats {
    xcb_render_pictformat_t rootVisual = XCB_NONE;
};

std::optional<RenderFormats> renderFormats(xcb_connection_t* c, xcb_visualid_t visual) {
    // Remembers the answer for one visual, so the round trip is not repeated at each capture.
    // Failures are not remembered, and a different visual replaces the entry. The statics are
    // unguarded, so calls must stay on one thread.
    static std::optional<RenderFormats> cached;
    static xcb_visualid_t cachedVisual = 0;
    if (cached && cachedVisual == visual) return cached;
    // xcb keeps this data in its own cache; it must not be freed.
    const auto* extension = xcb_get_extension_data(c, &xcb_render_id);
    if (!extension || !extension->present) return std::nullopt;
    XcbReply<xcb_render_query_pict_formats_reply_t> reply(
        xcb_render_query_pict_formats_reply(c, xcb_render_query_pict_formats(c), nullptr));
    if (!reply) return std::nullopt;
    RenderFormats formats;
    // The reply nests visuals in depths and depths in screens, so all three levels are walked to
    // find the format of the wanted visual.
    for (auto screens = xcb_render_query_pict_formats_screens_iterator(reply.get()); screens.rem;
         xcb_render_pictscreen_next(&screens)) {
        for (auto depths = xcb_render_pictscreen_depths_iterator(screens.data); depths.rem;
             xcb_render_pictdepth_next(&depths)) {
            for (auto visuals = xcb_render_pictdepth_visuals_iterator(depths.data); visuals.rem;
                 xcb_render_pictvisual_next(&visuals)) {
                if (visuals.data->visual == visual) formats.rootVisual = visuals.data->format;
            }
        }
    }
    if (formats.rootVisual == XCB_NONE) return std::nullopt;
    cached = formats;
    cachedVisual = visual;
    return cached;
}

// Render's 16.16 fixed point: 1.0 becomes 65536 and 0.25 becomes 16384.
xcb_render_fixed_t fixed(double value) { return static_cast<xcb_render_fixed_t>(value * 65536.0); }

// Shrinks the area on the server, so only the small picture crosses the connection: 1920 × 1080 at
// factor 8 comes back as 240 × 135, 129600 bytes instead of 8294400. Any failure gives a null
// image.
QImage reducedRootArea(const QRect& area, int factor) {
    xcb_connection_t* c = x11Connection();
    if (!c || factor < 1 || area.isEmpty() || !unscaledScreens()) return {};
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen) return {};
    const auto formats = renderFormats(c, screen->root_visual);
    if (!formats) return {};
    // Pixels left over after the last whole block are dropped: 100 wide at factor 8 gives 12
    // blocks and leaves out 4 columns. An area smaller than one block still gives one pixel.
    const int width = std::max(1, area.width() / factor);
    const int height = std::max(1, area.height() / factor);

    // The root with its children (what the screen shows), sampled at each block's centre through a
    // factor × factor kernel of equal weights: the block's mean.
    const xcb_render_picture_t source = xcb_generate_id(c);
    // By default a picture of a window leaves out what its children cover, which on the root would
    // be the windows themselves.
    const std::uint32_t includeInferiors = XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS;
    xcb_render_create_picture(c, source, screen->root, formats->rootVisual, XCB_RENDER_CP_SUBWINDOW_MODE,
                              &includeInferiors);
    // The transform maps target pixels back to root pixels. With factor 8 and the area at x = 100,
    // target pixel 3 has its centre at 3.5, which maps to 3.5 × 8 + 100 = 128, the middle of the
    // block starting at 124.
    const xcb_render_transform_t transform{fixed(factor), 0, fixed(area.x()), 0, fixed(factor), fixed(area.y()),
                                           0, 0, fixed(1)};
    xcb_render_set_picture_transform(c, source, transform);
    std::vector<xcb_render_fixed_t> kernel{fixed(factor), fixed(factor)};
    // The first two values are the kernel's width and height, and resize() keeps them while
    // appending the weights. Factor 4 adds 16 weights of 1/16, 4096 each in fixed point, which sum
    // to 65536, or 1.0.
    kernel.resize(2 + static_cast<std::size_t>(factor * factor), fixed(1.0 / (factor * factor)));
    const char filter[] = "convolution";
    xcb_render_set_picture_filter(c, source, static_cast<std::uint16_t>(std::strlen(filter)), filter,
                                  static_cast<std::uint32_t>(kernel.size()), kernel.data());

    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    // The pixmap takes the root's depth because the target picture reuses the root visual's
    // format, and the two must agree.
    xcb_create_pixmap(c, screen->root_depth, pixmap, screen->root, static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height));
    const xcb_render_picture_t target = xcb_generate_id(c);
    xcb_render_create_picture(c, target, pixmap, formats->rootVisual, 0, nullptr);
    // The source operator overwrites the target, so the pixmap's undefined first contents never
    // show.
    xcb_render_composite(c, XCB_RENDER_PICT_OP_SRC, source, XCB_NONE, target, 0, 0, 0, 0, 0, 0,
                         static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height));
    // The only wait in the drawing sequence. The server works through one connection's requests in
    // order, so the composite is done before the pixmap is read.
    XcbReply<xcb_get_image_reply_t> image(xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, 0, 0, static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), ~0u),
        nullptr));
    // Freed before the reply is examined, so a failed read releases the server's resources too.
    xcb_render_free_picture(c, target);
    xcb_render_free_picture(c, source);
    xcb_free_pixmap(c, pixmap);
    xcb_flush(c);
    return fromZPixmap(image.get(), width, height);
}

}  // namespace

std::optional<QRect> X11PanelDesktop::visibleFrame(PanelMonitor monitor) {
    QScreen* screen = nullptr;
    switch (monitor) {
        case PanelMonitor::focusedWindow: screen = focusedScreen(); break;
        case PanelMonitor::pointer: screen = QGuiApplication::screenAt(QCursor::pos()); break;
        case PanelMonitor::primary: break;
    }
    // Catches the primary choice, which leaves the screen unset on purpose, and a pointer that
    // lies on no screen.
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) return screen->availableGeometry();
    return std::nullopt;
}

bool X11PanelDesktop::isCompositing() { return x11Compositing(); }

QImage X11PanelDesktop::capture(const QRect& area) { return grabScreenArea(area); }

std::vector<QImage> X11PanelDesktop::captureAreas(const std::vector<QRect>& areas) {
    // All or nothing: one null image empties the whole result, so a caller never gets a partly
    // filled list. Scaled screens give an empty list as well.
    auto images = rootAreas(areas);
    if (std::any_of(images.begin(), images.end(), [](const QImage& image) { return image.isNull(); })) return {};
    return images;
}

QImage X11PanelDesktop::captureReduced(const QRect& area, int factor) { return reducedRootArea(area, factor); }

void X11PanelDesktop::setBlurBehind(QWidget& window, const std::vector<QRect>& rects) { x11BlurBehind(window, rects); }

void X11PanelDesktop::hideUnderPointer(QWidget& window) {
    xcb_connection_t* c = x11Connection();
    const xcb_window_t root = c ? rootWindow(c) : xcb_window_t{XCB_WINDOW_NONE};
    // Without a connection or a root there is nothing to grab, but the window must still be
    // hidden.
    if (root == XCB_WINDOW_NONE) {
        window.hide();
        return;
    }
    // One connection, so the server takes the grab, the unmap and the release in this order; nothing waits on a
    // reply. Held for no longer than the unmap: the pointer is never kept from anyone.
    const auto grab = xcb_grab_pointer(c, 0, root, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_WINDOW_NONE,
                                       XCB_NONE, XCB_CURRENT_TIME);
    // The grab request has a reply that nobody reads; discarding it keeps xcb from storing it. The
    // window is hidden whether or not the grab succeeded.
    xcb_discard_reply(c, grab.sequence);
    window.hide();
    xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
    // Sends whatever is still buffered, so the release can't linger on the client side while the
    // grab is held.
    xcb_flush(c);
}

}  // namespace pavlune::platform::x11
