// Reads go through plain round trips; waits sleep in poll() on the connection until the server says something.
#include "support/x11/XProbe.h"

#include <poll.h>
#include <xcb/damage.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdlib>

namespace pavlune::test {

namespace {

using Clock = std::chrono::steady_clock;

// XCB allocates replies with malloc, hence free() and not delete. A null reply is fine: unique_ptr
// does not call its deleter then. Used as a bare statement, it waits for the reply and frees it at
// once.
template <typename Reply>
std::unique_ptr<Reply, decltype(&std::free)> owned(Reply* reply) {
    return {reply, &std::free};
}

// Rounded up, so 0.4 ms left gives 1 and not 0: zero means the deadline has been reached, and
// callers do not spin through the last fraction. A past deadline gives 0, never a negative number,
// which poll() would take as "wait forever".
int millisecondsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<long long>(0, left));
}

}  // namespace

// XCB's events come from malloc too.
void EventDeleter::operator()(xcb_generic_event_t* event) const { std::free(event); }

// xcb_connect() returns an object even when it fails, so the error has to be asked for, and the
// destructor can disconnect in either case. After a failure root_ is not set from the server.
XProbe::XProbe(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
    if (xcb_connection_has_error(c_)) return;
    // The root of the first screen, which the other methods take as the whole display.
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    // StructureNotify carries the client messages a tray host announces itself with.
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY |
                               XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Property changes on the root announce new values of the window manager's lists, and
    // substructure events tell of top-level windows coming and going. Both wake waitUntil().
    xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
    if (const auto* xfixes = xcb_get_extension_data(c_, &xcb_xfixes_id); xfixes && xfixes->present) {
        // The XFixes protocol wants the version exchange before its other requests; the answer
        // itself is not used.
        owned(xcb_xfixes_query_version_reply(c_, xcb_xfixes_query_version(c_, 5, 0), nullptr));
        xfixesEventBase_ = xfixes->first_event;
    }
    // Once this returns the server has applied the event mask, so changes from then on are
    // reported.
    sync();
}

XProbe::~XProbe() { xcb_disconnect(c_); }

// The server handles a connection's requests in order, so a reply to this cheap one means that all
// earlier ones were processed.
void XProbe::sync() { owned(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

// Creates the atom if the server has none of that name. Atoms keep their value as long as the
// server runs, so they are cached; a failed request is not, and the next call tries again.
xcb_atom_t XProbe::atom(const std::string& name) {
    if (auto found = atoms_.find(name); found != atoms_.end()) return found->second;
    auto reply = owned(xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr));
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    if (reply) atoms_[name] = value;
    return value;
}

// The limit of 4096 counts 32-bit units. The length that comes back is in bytes: 12 bytes make 3
// values. A missing property, one of another type and a window that is gone all give an empty
// list.
std::vector<std::uint32_t> XProbe::cardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
    std::vector<std::uint32_t> values;
    auto reply = owned(xcb_get_property_reply(c_, xcb_get_property(c_, 0, window, property, type, 0, 4096), nullptr));
    if (reply && reply->format == 32) {
        const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
        values.assign(data, data + xcb_get_property_value_length(reply.get()) / 4);
    }
    return values;
}

std::vector<std::uint32_t> XProbe::cardinals(xcb_window_t window, const std::string& property, xcb_atom_t type) {
    return cardinals(window, atom(property), type);
}

// A missing property and a stored None both mean that no window is active.
std::optional<xcb_window_t> XProbe::activeWindow() {
    auto values = cardinals(root_, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
    if (values.empty() || values[0] == XCB_NONE) return std::nullopt;
    return values[0];
}

std::vector<std::uint32_t> XProbe::clientList() { return cardinals(root_, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW); }

// Relies on the clients to set _NET_WM_PID; a window without it is left out. Costs a round trip
// for each window in the list.
std::vector<xcb_window_t> XProbe::clientsOf(pid_t pid) {
    std::vector<xcb_window_t> found;
    for (std::uint32_t window : clientList()) {
        auto owner = cardinals(window, "_NET_WM_PID", XCB_ATOM_CARDINAL);
        if (!owner.empty() && owner[0] == static_cast<std::uint32_t>(pid)) found.push_back(window);
    }
    return found;
}

// Judged by the window manager's own list, so a window that is mapped but not yet listed does not
// count.
bool XProbe::isManaged(xcb_window_t window) {
    auto list = clientList();
    return std::find(list.begin(), list.end(), window) != list.end();
}

// Bottom to top: the last entry is the uppermost window.
std::vector<std::uint32_t> XProbe::stackingOrder() {
    return cardinals(root_, "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW);
}

// The answer need not be a window: X also uses the value 1, PointerRoot, for focus that follows
// the pointer.
xcb_window_t XProbe::inputFocus() {
    auto reply = owned(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    return reply ? reply->focus : xcb_window_t{XCB_NONE};
}

std::optional<std::uint32_t> XProbe::wmState(xcb_window_t window) {
    // The property's type is the atom of the same name, so it is passed twice. The first value is
    // the state, the second an icon window.
    const xcb_atom_t state = atom("WM_STATE");
    auto values = cardinals(window, state, state);
    if (values.empty()) return std::nullopt;
    return values[0];
}

// The property holds instance and class, each closed by a NUL. For "xterm\0XTerm\0" the first NUL
// is at 5 and the next at 11, so the class starts at 6 and has 11 - 5 - 1 = 5 characters. If the
// second NUL is missing, the length becomes huge and substr() cuts it at the end of the text. Both
// parts are empty when the property is.
std::pair<std::string, std::string> XProbe::wmClass(xcb_window_t window) {
    auto reply = owned(xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr));
    std::pair<std::string, std::string> result;
    if (reply && reply->type == XCB_ATOM_STRING) {
        const char* value = static_cast<const char*>(xcb_get_property_value(reply.get()));
        const std::string text(value, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
        const auto nul = text.find('\0');
        result.first = text.substr(0, nul);
        if (nul != std::string::npos) result.second = text.substr(nul + 1, text.find('\0', nul + 1) - nul - 1);
    }
    return result;
}

std::optional<xcb_window_t> XProbe::selectionOwner(const std::string& selection) {
    auto reply = owned(xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, atom(selection)), nullptr));
    if (!reply || reply->owner == XCB_NONE) return std::nullopt;
    return reply->owner;
}

// Bottom to top in stacking order; empty when the window no longer exists.
std::vector<xcb_window_t> XProbe::children(xcb_window_t window) {
    std::vector<xcb_window_t> result;
    auto tree = owned(xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr));
    if (!tree) return result;
    const auto* begin = xcb_query_tree_children(tree.get());
    result.assign(begin, begin + xcb_query_tree_children_length(tree.get()));
    return result;
}

// Each child is followed by its own subtree, and `window` itself is not included. The tree is read
// one request at a time, so it is no snapshot: a window destroyed meanwhile simply adds nothing
// below it.
std::vector<xcb_window_t> XProbe::descendants(xcb_window_t window) {
    std::vector<xcb_window_t> result;
    for (xcb_window_t child : children(window)) {
        result.push_back(child);
        auto below = descendants(child);
        result.insert(result.end(), below.begin(), below.end());
    }
    return result;
}

// XCB_NONE for the root itself and for a window that is gone, which ends a walk upwards.
xcb_window_t XProbe::parent(xcb_window_t window) {
    auto tree = owned(xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr));
    return tree ? tree->parent : xcb_window_t{XCB_NONE};
}

// A window's own x and y are relative to its parent, often a window manager's frame, so only the
// size is taken from its geometry. The position comes from translating its corner (0, 0) to the
// root.
std::optional<Rect> XProbe::rootGeometry(xcb_window_t window) {
    auto geometry = owned(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr));
    auto moved = owned(
        xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, window, root_, 0, 0), nullptr));
    if (!geometry || !moved) return std::nullopt;
    return Rect{moved->dst_x, moved->dst_y, geometry->width, geometry->height};
}

// Menus and tooltips bypass the window manager through override-redirect, so they are direct
// children of the root and missing from clientList().
std::vector<xcb_window_t> XProbe::mappedPopups() {
    std::vector<xcb_window_t> found;
    for (xcb_window_t window : children(root_)) {
        auto attributes = owned(xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr));
        if (attributes && attributes->override_redirect && attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
            found.push_back(window);
        }
    }
    return found;
}

std::vector<xcb_window_t> XProbe::mappedPopupsOf(pid_t pid) {
    std::vector<xcb_window_t> found;
    for (xcb_window_t window : mappedPopups()) {
        auto owner = cardinals(window, "_NET_WM_PID", XCB_ATOM_CARDINAL);
        if (!owner.empty() && owner[0] == static_cast<std::uint32_t>(pid)) found.push_back(window);
    }
    return found;
}

// Matches the instance, the first part of WM_CLASS. A popup that vanishes between the two reads is
// skipped.
std::vector<Rect> XProbe::popups(const std::string& instance) {
    std::vector<Rect> result;
    for (xcb_window_t window : mappedPopups()) {
        if (wmClass(window).first != instance) continue;
        if (auto rect = rootGeometry(window)) result.push_back(*rect);
    }
    return result;
}

// Searches the whole tree, since both the host and the embedded window can lie at any depth. The
// instance picks the candidate, the class its host.
std::optional<xcb_window_t> XProbe::embeddedWindow(const std::string& instance, const std::string& hostClass) {
    for (xcb_window_t window : descendants(root_)) {
        if (wmClass(window).first != instance) continue;
        // Starts at the parent, so a window cannot be its own host. XCB_NONE ends the walk if a
        // window disappears on the way.
        for (xcb_window_t up = parent(window); up != XCB_NONE && up != root_; up = parent(up)) {
            if (wmClass(up).second == hostClass) return window;
        }
    }
    return std::nullopt;
}

// Only asks: the message goes to the root with the masks a window manager listens on, and `window`
// is merely named in it. Nothing is known of the outcome on return, so wait for activeWindow() to
// change.
void XProbe::requestActivation(xcb_window_t window) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom("_NET_ACTIVE_WINDOW");
    message.data.data32[0] = 2;  // from a pager
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(c_);
}

void XProbe::sendToManager(xcb_window_t window, const std::string& type, std::vector<std::uint32_t> data) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom(type);
    // The message carries five values. Further ones are dropped, and those not given stay zero.
    for (std::size_t i = 0; i < data.size() && i < 5; ++i) message.data.data32[i] = data[i];
    xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(c_);
}

// Row by row, so the pixel at (x, y) within the area is at y * width + x. Empty for an area
// without size or when the server refuses, as it does for one that reaches beyond the screen.
std::vector<std::uint32_t> XProbe::pixels(const Rect& area) {
    if (area.width <= 0 || area.height <= 0) return {};
    auto* reply = xcb_get_image_reply(
        c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<std::int16_t>(area.x),
                          static_cast<std::int16_t>(area.y), static_cast<std::uint16_t>(area.width),
                          static_cast<std::uint16_t>(area.height), ~0u),
        nullptr);
    if (!reply) return {};
    std::vector<std::uint32_t> out;
    const auto length = static_cast<std::size_t>(xcb_get_image_data_length(reply));
    const std::uint8_t* data = xcb_get_image_data(reply);
    // Xvfb at depth 24 hands out 32-bit little-endian pixels.
    if (length >= static_cast<std::size_t>(area.width) * area.height * 4) {
        // The bytes 33 22 11 and any fourth give 0x00112233: the fourth is left out, so
        // comparisons do not depend on it.
        for (std::size_t i = 0; i < static_cast<std::size_t>(area.width) * area.height; ++i) {
            out.push_back(static_cast<std::uint32_t>(data[4 * i]) | (static_cast<std::uint32_t>(data[4 * i + 1]) << 8) |
                          (static_cast<std::uint32_t>(data[4 * i + 2]) << 16));
        }
    }
    std::free(reply);
    return out;
}

// The mask replaces what this connection had selected on the window. Given the root, it would end
// the substructure events chosen in the constructor.
void XProbe::watch(xcb_window_t window) {
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c_, window, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c_);
}

// Does nothing without XFixes. Loss of the owner is reported as well as a change, whether its
// window was destroyed or its client left.
void XProbe::watchSelection(const std::string& selection) {
    if (!xfixesEventBase_) return;
    xcb_xfixes_select_selection_input(c_, root_, atom(selection),
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    xcb_flush(c_);
}

// Looks for an event before it looks at the clock, so one that is ready is returned even after the
// deadline. Null means a timeout or a broken connection. Events taken here do not pass through
// note(), so they are not counted as drawings.
XEvent XProbe::nextEvent(Clock::time_point deadline) {
    for (;;) {
        if (auto* event = xcb_poll_for_event(c_)) return XEvent(event);
        if (xcb_connection_has_error(c_)) return nullptr;
        const int left = millisecondsUntil(deadline);
        if (left == 0) return nullptr;
        pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
        ::poll(&fd, 1, left);
    }
}

// The condition is tested before the first wait and again after each wake, so a timeout of zero
// still tests it once. Events serve only as a signal to look again: they are passed to note() and
// freed, and nextEvent() will not see them.
bool XProbe::waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
                       const std::vector<int>& extraFds) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (condition()) return true;
        // The checks' round trips may have queued events already read from the socket: they count as news.
        bool queued = false;
        while (auto* event = xcb_poll_for_queued_event(c_)) {
            note(event);
            std::free(event);
            queued = true;
        }
        // Sleeping now could miss the change: these events have left the socket, so poll() would
        // not wake for them.
        if (queued) continue;
        const int left = millisecondsUntil(deadline);
        if (left == 0 || xcb_connection_has_error(c_)) return false;
        std::vector<pollfd> fds{{xcb_get_file_descriptor(c_), POLLIN, 0}};
        // These descriptors only wake the loop and are not read here. The condition has to read
        // them, or poll() keeps returning at once.
        for (int extra : extraFds) fds.push_back({extra, POLLIN, 0});
        ::poll(fds.data(), fds.size(), left);
        while (auto* event = xcb_poll_for_event(c_)) {
            note(event);
            std::free(event);
        }
    }
}

// One window at a time: a new call replaces the earlier watch, while drawings_ runs on, so compare
// counts before and after. Does nothing without the Damage extension. The closing sync() makes
// sure that drawing after the return is seen.
void XProbe::watchDrawing(xcb_window_t window) {
    const auto* damage = xcb_get_extension_data(c_, &xcb_damage_id);
    if (!damage || !damage->present) return;
    owned(xcb_damage_query_version_reply(c_, xcb_damage_query_version(c_, 1, 1), nullptr));
    damageEventBase_ = damage->first_event;
    if (damage_ != 0) xcb_damage_destroy(c_, damage_);
    damage_ = xcb_generate_id(c_);
    // At this level the server reports when the damaged region turns from empty to non-empty, then
    // stays silent until it is cleared in note().
    xcb_damage_create(c_, damage_, window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    sync();
}

void XProbe::note(xcb_generic_event_t* event) {
    // The top bit of the type marks events sent by another client and is masked off before
    // comparing.
    if (damage_ == 0 || (event->response_type & 0x7f) != damageEventBase_ + XCB_DAMAGE_NOTIFY) return;
    // Reports of a watch that watchDrawing() has since replaced may still arrive; they carry the
    // old id.
    if (reinterpret_cast<xcb_damage_notify_event_t*>(event)->damage != damage_) return;
    // Counts reports, not single drawing requests: several that land before the region is cleared
    // count as one.
    ++drawings_;
    // Cleared, so the next drawing reports again.
    xcb_damage_subtract(c_, damage_, XCB_NONE, XCB_NONE);
    // Without the flush the request could stay in the output buffer while waitUntil() sleeps, and
    // no further drawing would be reported.
    xcb_flush(c_);
}

}  // namespace pavlune::test
