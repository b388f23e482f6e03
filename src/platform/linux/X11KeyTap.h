// The X11 keyboard tap: the switcher hotkey and, while switching, the keys the state machine consumes.
#pragma once

#include <xcb/xcb.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "platform/EventTap.h"
#include "platform/linux/FdEventLoop.h"
#include "platform/linux/X11KeyGrabs.h"
#include "platform/linux/X11Keymap.h"
#include "platform/linux/XcbConnection.h"

namespace pavlune::platform::linux_ {

// Key presses come from XInput 2.0 raw events (announced as 2.0, so none arrive while any client holds the
// keyboard) and from our own passive grabs; modifier changes from XKB state notices, which arrive even during a
// foreign grab. Keys are consumed only by the grabs: the hotkey always, the switching keys during a gesture.
class X11KeyTap : public EventTap, public std::enable_shared_from_this<X11KeyTap> {
public:
    struct Config {
        SwitcherModifier modifier = SwitcherModifier::super;
        // Read at the start of each gesture: whether the digit keys are consumed while switching.
        std::function<bool()> numberShortcutsEnabled;
    };

    // Nothing when the server lacks XKB or XInput 2, or the hotkey is held by another client; the reason is
    // logged in one line (never a key).
    static std::shared_ptr<X11KeyTap> create(std::unique_ptr<XcbConnection> connection,
                                             std::shared_ptr<FdEventLoop> loop, Config config,
                                             EventTapService::Callback callback);
    ~X11KeyTap() override;

    void setEnabled(bool enabled) override;
    bool isEnabled() const override { return enabled_.load(); }
    void attach() override;
    void detach() override;

    // Handles everything waiting on the connection. Runs on the loop's thread.
    void dispatch();
    int fd() const { return connection_->fd(); }
    bool isSwitching() const { return switching_; }

private:
    X11KeyTap(std::unique_ptr<XcbConnection> connection, std::shared_ptr<FdEventLoop> loop, Config config,
              EventTapService::Callback callback);
    bool setUp();
    // Takes the hotkey grabs; logs the combination and returns false when one is taken.
    bool grabHotkey();
    void applyEnabled(bool enabled);
    void handle(const xcb_generic_event_t* event);
    void handleXkb(const xcb_generic_event_t* event);
    void keyPressed(xcb_keycode_t key, xcb_timestamp_t time, bool fromGrab);
    void beginSwitching();
    void endSwitching();
    void reloadKeymap();
    bool isReporting() const { return attached_ && enabled_.load(); }

    std::unique_ptr<XcbConnection> connection_;
    std::shared_ptr<FdEventLoop> loop_;
    Config config_;
    EventTapService::Callback callback_;
    std::thread::id ownerThread_ = std::this_thread::get_id();

    std::optional<X11Keymap> keymap_;
    X11KeyGrabs hotkeyGrabs_;
    X11KeyGrabs switchingGrabs_;
    std::unique_ptr<FdEventLoop::Watch> watch_;

    std::uint8_t xkbEventBase_ = 0;
    std::uint8_t xinputOpcode_ = 0;
    std::int32_t keyboardDevice_ = 0;
    std::uint16_t modifierState_ = 0;
    // The last raw press, until the grab delivers the same press (if it does).
    std::optional<std::pair<xcb_timestamp_t, xcb_keycode_t>> rawPress_;

    std::atomic<bool> enabled_{false};
    bool attached_ = false;
    bool switching_ = false;
    bool keymapChanged_ = false;
    bool lostLogged_ = false;
};

}  // namespace pavlune::platform::linux_
