// The X11 keyboard tap: the switcher hotkey and, while switching, the keys the state machine consumes.
#pragma once

#include <xcb/xcb.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/EventTap.h"
#include "platform/posix/FdEventLoop.h"
#include "platform/x11/GrabTracker.h"
#include "platform/x11/X11KeyGrabs.h"
#include "platform/xkb/XkbKeymap.h"
#include "platform/x11/XcbConnection.h"

namespace pavlune::platform::x11 {

// Key presses come from XInput 2.0 raw events (announced as 2.0, so none arrive while any client holds the
// keyboard) and from our own passive grabs; modifier changes from XKB state notices, which arrive even during a
// foreign grab. Keys are consumed only by the grabs, and the grabs follow the key state machine: the hotkey with
// every combination of other modifiers, the switching keys during a gesture (with each modifier state it passes
// through), and no hotkey from a consumed Escape until the modifiers next change. A switcher key that none of our
// grabs took has reached another client and is reported as a key of no consequence, so the state machine never
// acts on a key it could not keep.
class X11GrabWatch;

class X11KeyTap : public EventTap, public std::enable_shared_from_this<X11KeyTap> {
public:
    struct Config {
        xkb::SwitcherModifier modifier = xkb::SwitcherModifier::super;
        // Read at the start of each gesture: whether the digit keys are consumed while switching.
        std::function<bool()> numberShortcutsEnabled;
        // Read at the start of each gesture: whether the key above Tab and W are consumed while switching (the
        // window strip's keys).
        std::function<bool()> windowStripEnabled;
        // Asked after a consumed Escape: whether the gesture goes on (Escape only closed the window strip).
        // Unset: a consumed Escape ends it.
        std::function<bool()> gestureContinues;
        // Fed from this connection's focus events when set: the keyboard grabs of other clients.
        std::shared_ptr<GrabTracker> grabTracker;
        // Whether a popup of this process is open (its grab is ours even when no event names its window).
        std::function<bool()> ownPopupOpen;
    };

    // Nothing when the server lacks XKB or XInput 2, or the hotkey is held by another client; the reason is
    // logged in one line (never a key), and a held hotkey ("Super+Tab") is also written to `refusedHotkey`.
    static std::shared_ptr<X11KeyTap> create(std::unique_ptr<XcbConnection> connection,
                                             std::shared_ptr<posix::FdEventLoop> loop, Config config,
                                             EventTapService::Callback callback,
                                             std::optional<std::string>* refusedHotkey = nullptr);
    ~X11KeyTap() override;
    // The server's current keymap of the keyboard device, with the server's own modifier map; nothing when it
    // cannot be read.
    static std::optional<xkb::XkbKeymap> readKeymap(XcbConnection& connection, std::int32_t deviceId,
                                                    xkb::SwitcherModifier modifier);

    void setEnabled(bool enabled) override;
    bool isEnabled() const override { return enabled_.load(); }
    void attach() override;
    void detach() override;
    // Moves the hotkey to another modifier at once. When its hotkey is held by another client, the combination
    // is logged and the current modifier stays. Safe from any thread.
    void setModifier(xkb::SwitcherModifier modifier);

    // Handles everything waiting on the connection. Runs on the loop's thread.
    void dispatch();
    int fd() const { return connection_->fd(); }
    bool isSwitching() const { return switching_; }

private:
    using EventPtr = XcbReply<xcb_generic_event_t>;

    X11KeyTap(std::unique_ptr<XcbConnection> connection, std::shared_ptr<posix::FdEventLoop> loop, Config config,
              EventTapService::Callback callback);
    bool setUp();
    // Whether a keymap can drive the switcher; logs why not.
    bool usable(const std::optional<xkb::XkbKeymap>& keymap, xkb::SwitcherModifier modifier) const;
    void useKeymap(xkb::XkbKeymap keymap);
    // Takes the hotkey grabs; logs the combination and returns false when one is taken.
    bool grabHotkey();
    // Whether another client holds one of these grabs through XInput 2, where a core grab of ours meets no
    // conflict and yet never fires. Answered by trying the same grabs as XInput 2 passive grabs, released at once.
    bool heldThroughXInput2(const std::vector<X11KeyGrabs::Grab>& grabs);
    // The key with the switcher modifier and each combination of the other modifiers.
    std::vector<X11KeyGrabs::Grab> grabsOf(xcb_keycode_t key) const;
    void suspendHotkey();
    void resumeHotkey();
    void applyEnabled(bool enabled);
    void applyModifier(xkb::SwitcherModifier modifier);
    void readPending();
    void handle(const xcb_generic_event_t* event);
    void handleXkb(const xcb_generic_event_t* event);
    bool isRawPress(const xcb_generic_event_t* event) const;
    // Removes the press our grab delivered for this raw press from the queue; false when no grab of ours took it.
    bool takeGrabbedPress(xcb_keycode_t key, xcb_timestamp_t time);
    void keyPressed(xcb_keycode_t key, xcb_timestamp_t time, bool throughOurGrab);
    void beginSwitching();
    // Grabs the switching keys with these modifier states too (those carrying the switcher modifier).
    void coverSwitchingStates(const std::vector<std::uint16_t>& states);
    void endSwitching();
    // Whether the grabs would be made of other keys or modifier bits under this keymap.
    bool grabsDifferUnder(const xkb::XkbKeymap& fresh) const;
    void reloadKeymap();
    bool isReporting() const { return attached_ && enabled_.load(); }

    std::unique_ptr<XcbConnection> connection_;
    std::shared_ptr<posix::FdEventLoop> loop_;
    Config config_;
    EventTapService::Callback callback_;
    std::thread::id ownerThread_ = std::this_thread::get_id();

    std::optional<xkb::XkbKeymap> keymap_;
    // The keys any of our grabs may take: Tab, the switching keys and the digits.
    std::array<bool, 256> grabbedKeys_{};
    X11KeyGrabs hotkeyGrabs_;
    X11KeyGrabs switchingGrabs_;
    std::unique_ptr<posix::FdEventLoop::Watch> watch_;
    std::unique_ptr<X11GrabWatch> grabWatch_;
    // The events just handled began with a key press (and, when ours, one our grab took): the focus events of
    // a passive grab's activation follow it at once.
    bool afterKeyPress_ = false;
    bool afterOwnKeyPress_ = false;
    // Read from the connection, not yet handled.
    std::deque<EventPtr> pending_;

    std::uint8_t xkbEventBase_ = 0;
    std::uint8_t xinputOpcode_ = 0;
    std::int32_t keyboardDevice_ = 0;
    std::uint16_t modifierState_ = 0;
    // The modifiers a passive grab is matched against.
    std::uint16_t grabState_ = 0;
    // During a gesture: the keys consumed and the modifier states they are grabbed with so far.
    std::vector<xcb_keycode_t> switchingKeys_;
    std::vector<std::uint16_t> switchingStates_;

    std::atomic<bool> enabled_{false};
    bool attached_ = false;
    bool switching_ = false;
    // From a consumed Escape until the modifiers next change: Tab belongs to the focused window.
    bool hotkeySuspended_ = false;
    bool keymapChanged_ = false;
    bool lostLogged_ = false;
    std::optional<std::string> refusedHotkey_;
};

}  // namespace pavlune::platform::x11
