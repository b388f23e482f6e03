// The desktop as the switcher panel sees it, through Qt's own X connection.
#include "platform/linux/X11PanelDesktop.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>
#include <cstring>

#include "platform/linux/XcbConnection.h"

namespace pavlune::platform::linux_ {
namespace {

using platform::linux_::XcbReply;

// Tells the panel which screen area to use, whether a compositor is running and what the screen
// shows, and marks the regions to blur behind it. The X requests share the connection that Qt
// owns, so nothing here may close it. Without X11 there is no connection: the focused screen
// becomes the primary one, compositing reads as false and blur does nothing. Queries wait for
// their replies, while the blur property is only sent.
xcb_connection_t* x11Connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    // The 0 asks the server to create an unknown atom, so XCB_ATOM_NONE from here means that the
    // request failed, not that the name is new.
    const auto cookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

xcb_window_t rootWindow(xcb_connection_t* c) {
    const xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // Only the first screen of the display is used.
    return it.rem > 0 ? it.data->root : xcb_window_t{XCB_WINDOW_NONE};
}

bool x11Compositing() {
    xcb_connection_t* c = x11Connection();
    if (!c) return false;
    // The compositing manager of screen 0 owns this selection while it runs, so having an owner is
    // the sign of compositing.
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
    XcbReply<xcb_get_property_reply_t> property(
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, active, XCB_ATOM_WINDOW, 0, 1), nullptr));
    // An absent property has no type, and the length check makes sure that the four bytes read
    // below are there.
    if (!property || property->type != XCB_ATOM_WINDOW || xcb_get_property_value_length(property.get()) < 4) {
        return std::nullopt;
    }
    const xcb_window_t window = *static_cast<const xcb_window_t*>(xcb_get_property_value(property.get()));
    if (window == XCB_WINDOW_NONE) return std::nullopt;
    XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    // A window's own geometry is relative to its parent, which may be the window manager's frame,
    // so its corner is translated to root coordinates.
    XcbReply<xcb_translate_coordinates_reply_t> origin(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr));
    // The window can close between the requests, which leaves one or both replies null.
    if (!geometry || !origin) return std::nullopt;
    // An origin of (100, 50) and a size of 801 by 600 give (500, 350), as the halves are cut to
    // whole pixels.
    return QPoint(origin->dst_x + geometry->width / 2, origin->dst_y + geometry->height / 2);
}

QScreen* focusedScreen() {
    if (const auto centre = focusedWindowCentre()) {
        for (QScreen* screen : QGuiApplication::screens()) {
            // A screen keeps its native top-left; only its size is scaled.
            const QRect native(screen->geometry().topLeft(), screen->geometry().size() * screen->devicePixelRatio());
            // A screen at (1920, 0) of 1280 by 720 with ratio 1.5 covers 1920 by 1080 native
            // pixels, so a centre at x = 3500 belongs to it.
            if (native.contains(*centre)) return screen;
        }
    }
    // Also reached when the centre lies outside every screen, as with a window dragged mostly off
    // the edge.
    return QGuiApplication::primaryScreen();
}

void x11BlurBehind(QWidget& window, const std::vector<QRect>& rects) {
    xcb_connection_t* c = x11Connection();
    // windowHandle() is null until the widget has a native window; leaving here keeps winId()
    // below from creating one.
    if (!c || !window.windowHandle()) return;
    const xcb_atom_t property = atom(c, "_KDE_NET_WM_BLUR_BEHIND_REGION");
    if (property == XCB_ATOM_NONE) return;
    const double ratio = window.devicePixelRatioF();
    std::vector<std::uint32_t> data;
    for (const QRect& r : rects) {
        // The property takes x, y, width and height in device pixels, cut to whole numbers: at
        // ratio 1.5 a width of 101 becomes 151.
        data.push_back(static_cast<std::uint32_t>(r.x() * ratio));
        data.push_back(static_cast<std::uint32_t>(r.y() * ratio));
        data.push_back(static_cast<std::uint32_t>(r.width() * ratio));
        data.push_back(static_cast<std::uint32_t>(r.height() * ratio));
    }
    // Replaces the regions set before, so each call must pass the full list.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()), property,
                        XCB_ATOM_CARDINAL, 32, static_cast<std::uint32_t>(data.size()), data.data());
    // xcb buffers requests, and no reply is awaited here that would push this one out.
    xcb_flush(c);
}

QImage grabScreenArea(const QRect& area) {
    QScreen* screen = QGuiApplication::screenAt(area.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return {};
    // grabWindow() counts from the screen's corner: an area at (2000, 100) on a screen at (1920,
    // 0) is taken from (80, 100). The screen under the area's centre decides for the whole area.
    const QRect local = area.translated(-screen->geometry().topLeft());
    return screen->grabWindow(0, local.x(), local.y(), local.width(), local.height()).toImage();
}

}  // namespace

std::optional<QRect> X11PanelDesktop::visibleFrame() {
    // The available geometry leaves out space reserved by docks and bars.
    if (QScreen* screen = focusedScreen()) return screen->availableGeometry();
    return std::nullopt;
}

bool X11PanelDesktop::isCompositing() { return x11Compositing(); }

QImage X11PanelDesktop::capture(const QRect& area) { return grabScreenArea(area); }

void X11PanelDesktop::setBlurBehind(QWidget& window, const std::vector<QRect>& rects) { x11BlurBehind(window, rects); }

}  // namespace pavlune::platform::linux_
