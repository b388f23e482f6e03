// The tray's owner window gets StructureNotify selected, so its DestroyNotify tells the end; a new tray's MANAGER
// message reaches every client that selected StructureNotify on the root window.
#include "platform/x11/X11TrayWatch.h"

#include <cstdlib>

namespace pavlune::platform::x11 {

namespace {

// The atom is created if it doesn't exist yet, so the selection can be named before any tray has
// run. A failed reply gives XCB_ATOM_NONE.
xcb_atom_t intern(XcbConnection& connection, const std::string& name) {
    auto reply = connection.reply(xcb_intern_atom_reply,
                                  xcb_intern_atom(connection.get(), 0, static_cast<std::uint16_t>(name.size()), name.c_str()));
    return reply ? reply->atom : XCB_ATOM_NONE;
}

}  // namespace

std::unique_ptr<X11TrayWatch> X11TrayWatch::open(posix::FdEventLoop& loop, std::function<void(bool)> onChanged,
                                                 const std::optional<std::string>& displayName) {
    auto connection = XcbConnection::open(displayName);
    if (!connection) return nullptr;
    std::unique_ptr<X11TrayWatch> watch(new X11TrayWatch(std::move(connection), std::move(onChanged)));
    auto& x = *watch->connection_;
    // The selection is per screen: screen 0 gives _NET_SYSTEM_TRAY_S0.
    watch->selection_ = intern(x, "_NET_SYSTEM_TRAY_S" + std::to_string(x.screenNumber()));
    watch->manager_ = intern(x, "MANAGER");
    const std::uint32_t rootEvents = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // Selected before track() reads the owner, so a tray starting in between still has its message
    // sent here.
    xcb_change_window_attributes(x.get(), x.root(), XCB_CW_EVENT_MASK, &rootEvents);
    // The initial state is stored without calling onChanged.
    watch->track();
    auto* self = watch.get();
    // The raw pointer stays good when the unique_ptr is moved to the caller, since the object
    // itself doesn't move.
    watch->watch_ = loop.watchReadable(x.fd(), [self] { self->drain(); });
    return watch;
}

X11TrayWatch::X11TrayWatch(std::unique_ptr<XcbConnection> connection, std::function<void(bool)> onChanged)
    : connection_(std::move(connection)), onChanged_(std::move(onChanged)) {}

// Reads the owner first and selects its events second: an owner that dies before the selection
// fails the check, one that dies later sends DestroyNotify.
void X11TrayWatch::track() {
    auto& x = *connection_;
    auto reply = x.reply(xcb_get_selection_owner_reply, xcb_get_selection_owner(x.get(), selection_));
    owner_ = reply ? reply->owner : XCB_WINDOW_NONE;
    if (owner_ == XCB_WINDOW_NONE) return;
    const std::uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // The owner may be gone already: then its BadWindow is dropped, and the reread below says none.
    if (x.check(xcb_change_window_attributes_checked(x.get(), owner_, XCB_CW_EVENT_MASK, &events))) {
        owner_ = XCB_WINDOW_NONE;
    }
    x.flush();
}

void X11TrayWatch::drain() {
    auto& x = *connection_;
    bool changed = false;
    // Reads until the queue is empty, because events xcb has already taken off the socket no
    // longer make it readable.
    while (xcb_generic_event_t* event = xcb_poll_for_event(x.get())) {
        // The top bit marks events sent by another client, as MANAGER messages are: 161 & 0x7f
        // gives 33, XCB_CLIENT_MESSAGE.
        const auto type = event->response_type & 0x7f;
        if (type == XCB_CLIENT_MESSAGE) {
            const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
            if (message->type == manager_ && message->data.data32[1] == selection_) changed = true;
        } else if (type == XCB_DESTROY_NOTIFY) {
            if (reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window == owner_) changed = true;
        }
        std::free(event);
    }
    if (!changed) return;
    // Taken before track() overwrites owner_. However many events arrived, the owner is reread
    // once, and a tray replaced by another is followed without a call to onChanged_.
    const bool before = available();
    track();
    if (available() != before && onChanged_) onChanged_(available());
}

}  // namespace pavlune::platform::x11
