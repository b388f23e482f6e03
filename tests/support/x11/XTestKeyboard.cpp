// Fake key events from a connection of the test's own.
#include "support/x11/XTestKeyboard.h"

#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-x11.h>

namespace pavlune::test {

XTestKeyboard::XTestKeyboard(const std::string& display)
    : connection_(platform::linux_::XcbConnection::open(display)) {
    if (!connection_) return;
    if (!xkb_x11_setup_xkb_extension(connection_->get(), XKB_X11_MIN_MAJOR_XKB_VERSION,
                                     XKB_X11_MIN_MINOR_XKB_VERSION, XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr,
                                     nullptr, nullptr, nullptr)) {
        return;
    }
    keymap_ = platform::linux_::X11Keymap::load(*connection_, xkb_x11_get_core_keyboard_device_id(connection_->get()),
                                                platform::linux_::SwitcherModifier::super);
}

xcb_keycode_t XTestKeyboard::keycode(const std::string& xkbName) const {
    return keymap_ ? keymap_->keycode(xkbName).value_or(0) : 0;
}

void XTestKeyboard::press(const std::string& xkbName) { send(XCB_KEY_PRESS, xkbName); }
void XTestKeyboard::release(const std::string& xkbName) { send(XCB_KEY_RELEASE, xkbName); }

void XTestKeyboard::tap(const std::string& xkbName) {
    press(xkbName);
    release(xkbName);
}

void XTestKeyboard::send(std::uint8_t type, const std::string& xkbName) {
    const xcb_keycode_t key = keycode(xkbName);
    if (!connection_ || key == 0) return;
    xcb_test_fake_input(connection_->get(), type, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    connection_->sync();
}

}  // namespace pavlune::test
