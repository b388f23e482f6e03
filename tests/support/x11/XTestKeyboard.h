// Types on a test display through XTEST, naming keys by their XKB names ("TAB", "LWIN", "AD01").
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/xkb/XkbKeymap.h"
#include "platform/x11/XcbConnection.h"

struct xkb_keymap;

namespace pavlune::test {

class XTestKeyboard {
public:
    explicit XTestKeyboard(const std::string& display);
    bool isOpen() const { return connection_ && keymap_; }
    // The key's code on this server by its XKB name; 0 when the keyboard has no such key.
    xcb_keycode_t keycode(const std::string& xkbName) const;
    const platform::xkb::XkbKeymap& keymap() const { return *keymap_; }

    // Each returns once the server has handled the request.
    void press(const std::string& xkbName);
    void release(const std::string& xkbName);
    void tap(const std::string& xkbName);
    // Waits until no other client holds a passive grab of the key with exactly these modifiers on the root.
    // A grab released on another connection may still be queued in the server behind what this keyboard types
    // next; a probe grab on this connection orders the two. False when the grab stays past the limit.
    bool waitUntilNotGrabbed(const std::string& xkbName, std::uint16_t modifiers,
                             std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Moves the pointer to a point of the root window, as a mouse would.
    void movePointerTo(int x, int y);

private:
    void send(std::uint8_t type, const std::string& xkbName);

    std::unique_ptr<platform::x11::XcbConnection> connection_;
    std::optional<platform::xkb::XkbKeymap> keymap_;
    std::shared_ptr<xkb_keymap> names_;
};

}  // namespace pavlune::test
