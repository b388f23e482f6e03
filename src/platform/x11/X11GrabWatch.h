// Feeds the grab tracker from the key source's connection: focus events of grabs, the probe, the grab's owner.
#pragma once

#include <sys/types.h>
#include <xcb/xcb.h>

#include <functional>
#include <memory>
#include <optional>

#include "platform/x11/GrabTracker.h"
#include "platform/x11/XcbConnection.h"

namespace pavlune::platform::x11 {

// The server announces every keyboard grab and its end with focus events of mode NotifyGrab and
// NotifyUngrab, sent to the window losing the focus, the grab window and their ancestors. Selecting
// FocusChange on the root, on its children as they are created and on the children of those present
// at start (the managers' frames hold the clients) reaches every grab window or an ancestor of it
// without sending anything to anyone. The FocusIn events of one grab come top down, so the last one
// names the grab window or its nearest watched ancestor.
//
// Whose grab it is: one that our own passive grab delivered a key for is ours; one that begins
// right after a key press, with no key delivered to us, is a passive key grab of another client
// (the manager's bindings), which ends with its key; a window whose client is this process (an open
// menu of ours) is ours, and so is a grab no event names while a popup of ours is open; anything else
// is foreign.
class X11GrabWatch {
public:
    struct Context {
        // The event follows a key press at once: a passive key grab is activating.
        bool afterKeyPress = false;
        // That key press reached us through one of our own passive grabs.
        bool ourKey = false;
    };

    // `ownPopupOpen`: whether a popup of this process is open; a window of ours that grabs the keyboard as
    // soon as it is created may do so before its CreateNotify has reached us, so no event names it.
    X11GrabWatch(XcbConnection& connection, std::shared_ptr<GrabTracker> tracker, pid_t ownPid,
                 std::function<bool(xcb_keycode_t)> isModifierKey, std::function<bool()> ownPopupOpen = {});
    ~X11GrabWatch();
    X11GrabWatch(const X11GrabWatch&) = delete;
    X11GrabWatch& operator=(const X11GrabWatch&) = delete;

    // Selects the events and attaches the tracker's hooks. `afterRoundTrip` runs after the probe, whose
    // round trip may have queued events that the socket will not announce again.
    void start(std::function<void()> afterRoundTrip);
    // Focus and creation events; false for every other event.
    bool handle(const xcb_generic_event_t* event, Context context);
    // One of our passive grabs delivered a key with no raw press before it: the grab just announced is ours.
    void ownKeyDelivered();
    // The modifier state changed: a passive key grab still held once no key is down has become an active one.
    void modifiersChanged();

    // XGrabKeyboard on the root and, when it succeeds, its release at once. Never on the poll: a success
    // sends focus events to the focused client and can take a key typed at that instant.
    void probe();
    // The process of the client that created the window (X-Resource, local clients only).
    std::optional<pid_t> windowOwner(xcb_window_t window);
    // The topmost viewable child of the root is override-redirect and covers the whole screen.
    bool screenCovered();

private:
    void selectFocus(xcb_window_t window);
    void focusEvent(const xcb_focus_in_event_t& event, bool in, Context context);

    XcbConnection& connection_;
    std::shared_ptr<GrabTracker> tracker_;
    pid_t ownPid_;
    std::function<bool(xcb_keycode_t)> isModifierKey_;
    std::function<bool()> ownPopupOpen_;
    std::function<void()> afterRoundTrip_;
    bool hasXRes_ = false;
    // The origin given to the grab now being announced (its events come one by one).
    std::optional<GrabTracker::Origin> announcing_;
    // Hooks of the tracker hold this through a shared flag, cleared when the watch goes.
    std::shared_ptr<X11GrabWatch*> self_;
};

}  // namespace pavlune::platform::x11
