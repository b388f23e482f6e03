// Grab starts and ends from focus events, the XGrabKeyboard probe, and the grab window's owner via X-Resource.
#include "platform/x11/X11GrabWatch.h"

#include "platform/x11/X11ClientScanner.h"

#include <xcb/res.h>

#include <vector>

namespace pavlune::platform::x11 {

namespace {

bool namesAncestor(std::uint8_t detail) {
    return detail == XCB_NOTIFY_DETAIL_VIRTUAL || detail == XCB_NOTIFY_DETAIL_NONLINEAR_VIRTUAL;
}

bool namesWindow(std::uint8_t detail) {
    return detail == XCB_NOTIFY_DETAIL_ANCESTOR || detail == XCB_NOTIFY_DETAIL_INFERIOR ||
           detail == XCB_NOTIFY_DETAIL_NONLINEAR || namesAncestor(detail);
}

}  // namespace

X11GrabWatch::X11GrabWatch(XcbConnection& connection, std::shared_ptr<GrabTracker> tracker, pid_t ownPid,
                           std::function<bool(xcb_keycode_t)> isModifierKey, std::function<bool()> ownPopupOpen)
    : connection_(connection),
      tracker_(std::move(tracker)),
      ownPid_(ownPid),
      isModifierKey_(std::move(isModifierKey)),
      ownPopupOpen_(std::move(ownPopupOpen)),
      self_(std::make_shared<X11GrabWatch*>(this)) {}

X11GrabWatch::~X11GrabWatch() {
    *self_ = nullptr;  // the tracker's hooks answer nothing from now on (a newer watch may replace them)
}

void X11GrabWatch::start(std::function<void()> afterRoundTrip) {
    afterRoundTrip_ = std::move(afterRoundTrip);
    xcb_connection_t* c = connection_.get();
    if (const auto* res = xcb_get_extension_data(c, &xcb_res_id); res && res->present) {
        XcbReply<xcb_res_query_version_reply_t> version(
            xcb_res_query_version_reply(c, xcb_res_query_version(c, 1, 2), nullptr));
        hasXRes_ = version && (version->server_major > 1 || (version->server_major == 1 && version->server_minor >= 2));
    }

    const xcb_window_t root = connection_.root();
    const std::uint32_t rootMask = XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &rootMask);
    // What exists already: the root's children (frames, clients of managers that do not reparent,
    // override-redirect windows) and their children (the clients inside frames). Later windows are
    // selected as their CreateNotify arrives; a client keeps the selection when it is reparented.
    std::vector<xcb_window_t> tops;
    if (XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr)); tree) {
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        tops.assign(children, children + xcb_query_tree_children_length(tree.get()));
    }
    std::vector<xcb_query_tree_cookie_t> cookies;
    cookies.reserve(tops.size());
    for (xcb_window_t top : tops) {
        selectFocus(top);
        cookies.push_back(xcb_query_tree(c, top));
    }
    for (auto cookie : cookies) {
        XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, cookie, nullptr));
        if (!tree) continue;  // gone meanwhile
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) selectFocus(children[i]);
    }
    connection_.flush();

    if (!tracker_) return;
    GrabTracker::Hooks hooks;
    std::weak_ptr<X11GrabWatch*> weak = self_;
    hooks.probe = [weak] {
        if (auto self = weak.lock(); self && *self) (*self)->probe();
    };
    hooks.windowOwner = [weak](GrabTracker::Window window) -> std::optional<pid_t> {
        if (auto self = weak.lock(); self && *self) return (*self)->windowOwner(window);
        return std::nullopt;
    };
    hooks.screenCovered = [weak] {
        auto self = weak.lock();
        return self && *self && (*self)->screenCovered();
    };
    tracker_->setHooks(std::move(hooks));
}

void X11GrabWatch::selectFocus(xcb_window_t window) {
    // Our own mask on that window; the client's and everybody else's stay as they are.
    const std::uint32_t mask = XCB_EVENT_MASK_FOCUS_CHANGE;
    xcb_change_window_attributes(connection_.get(), window, XCB_CW_EVENT_MASK, &mask);
}

bool X11GrabWatch::handle(const xcb_generic_event_t* event, Context context) {
    switch (event->response_type & 0x7f) {
    case XCB_CREATE_NOTIFY: {
        const auto* created = reinterpret_cast<const xcb_create_notify_event_t*>(event);
        if (created->parent == connection_.root()) {
            selectFocus(created->window);
            connection_.flush();
        }
        return true;
    }
    case XCB_FOCUS_IN:
        focusEvent(*reinterpret_cast<const xcb_focus_in_event_t*>(event), true, context);
        return true;
    case XCB_FOCUS_OUT:
        focusEvent(*reinterpret_cast<const xcb_focus_in_event_t*>(event), false, context);
        return true;
    default:
        return false;
    }
}

void X11GrabWatch::focusEvent(const xcb_focus_in_event_t& event, bool in, Context context) {
    if (!tracker_) return;
    if (event.mode == XCB_NOTIFY_MODE_UNGRAB) {
        tracker_->grabEnded();
        return;
    }
    if (event.mode != XCB_NOTIFY_MODE_GRAB) return;  // ordinary focus changes, and those during a grab
    using Origin = GrabTracker::Origin;
    Origin origin = context.ourKey ? Origin::own : context.afterKeyPress ? Origin::passiveKey : Origin::foreign;
    // Only the FocusIn side names the grab window (or, for a virtual detail, a watched ancestor of it);
    // the root names nobody: no client owns it.
    std::optional<GrabTracker::Window> window;
    if (in && event.event != connection_.root() && namesWindow(event.detail)) {
        window = event.event;
        if (origin != Origin::own && windowOwner(event.event) == ownPid_) origin = Origin::own;
    } else if (origin == Origin::foreign && ownPopupOpen_ && ownPopupOpen_()) {
        origin = Origin::own;
    }
    tracker_->grabStarted(window, origin);
}

void X11GrabWatch::ownKeyDelivered() {
    // Our passive grab can only activate while nobody else holds the keyboard: whatever was announced is ours.
    if (tracker_) tracker_->grabStarted(std::nullopt, GrabTracker::Origin::own);
}

void X11GrabWatch::modifiersChanged() {
    if (!tracker_ || !tracker_->isPassiveKeyGrabHeld()) return;
    xcb_connection_t* c = connection_.get();
    XcbReply<xcb_query_keymap_reply_t> keymap(xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr));
    if (!keymap) return;
    for (int key = 8; key < 256; ++key) {
        const bool down = keymap->keys[key / 8] & (1u << (key % 8));
        if (down && !(isModifierKey_ && isModifierKey_(static_cast<xcb_keycode_t>(key)))) return;
    }
    tracker_->keysReleased();
    // The reply's wait may have queued events (the grab's end among them).
    if (afterRoundTrip_) afterRoundTrip_();
}

void X11GrabWatch::probe() {
    xcb_connection_t* c = connection_.get();
    XcbReply<xcb_grab_keyboard_reply_t> reply(xcb_grab_keyboard_reply(
        c,
        xcb_grab_keyboard(c, 0, connection_.root(), XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr));
    if (!reply) return;  // the connection broke: the tracker keeps what it knows
    const bool ours = reply->status == XCB_GRAB_STATUS_SUCCESS;
    if (ours) {
        xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
        // Our own grab's focus events are queued with the sync, before anything later: they cancel out.
        connection_.sync();
    }
    // Frozen: another client's synchronous grab holds the keyboard.
    const bool held = reply->status == XCB_GRAB_STATUS_ALREADY_GRABBED || reply->status == XCB_GRAB_STATUS_FROZEN;
    if (tracker_ && (ours || held)) tracker_->probeAnswered(held);
    if (afterRoundTrip_) afterRoundTrip_();
}

std::optional<pid_t> X11GrabWatch::windowOwner(xcb_window_t window) {
    if (!hasXRes_ || window == connection_.root()) return std::nullopt;
    xcb_connection_t* c = connection_.get();
    xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    XcbReply<xcb_res_query_client_ids_reply_t> reply(
        xcb_res_query_client_ids_reply(c, xcb_res_query_client_ids(c, 1, &spec), nullptr));
    return reply ? X11ClientScanner::localClientPid(*reply) : std::nullopt;
}

bool X11GrabWatch::screenCovered() {
    xcb_connection_t* c = connection_.get();
    const xcb_window_t root = connection_.root();
    XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    XcbReply<xcb_get_geometry_reply_t> screen(xcb_get_geometry_reply(c, xcb_get_geometry(c, root), nullptr));
    if (!tree || !screen) return false;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    std::vector<xcb_get_window_attributes_cookie_t> attributes;
    attributes.reserve(count);
    for (int i = 0; i < count; ++i) attributes.push_back(xcb_get_window_attributes(c, children[i]));
    std::optional<xcb_window_t> top;
    bool overrideRedirect = false;
    // Stacking order is bottom to top: the last viewable one is on top.
    for (int i = 0; i < count; ++i) {
        XcbReply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(c, attributes[i], nullptr));
        if (a && a->map_state == XCB_MAP_STATE_VIEWABLE) {
            top = children[i];
            overrideRedirect = a->override_redirect;
        }
    }
    if (!top || !overrideRedirect) return false;
    XcbReply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, xcb_get_geometry(c, *top), nullptr));
    return g && g->x <= 0 && g->y <= 0 && g->x + g->width >= screen->width && g->y + g->height >= screen->height;
}

}  // namespace pavlune::platform::x11
