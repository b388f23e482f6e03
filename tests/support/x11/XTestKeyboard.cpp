// Fake key events from a connection of the test's own.
#include "support/x11/XTestKeyboard.h"

#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-x11.h>

#include <memory>
#include <thread>

#include "platform/x11/X11KeyTap.h"

namespace pavlune::test {

// Each early return leaves keymap_ empty, so isOpen() is false and the key methods do nothing. Two
// keymaps are read from the same device: keymap_ for callers and names_ for finding keys by name.
XTestKeyboard::XTestKeyboard(const std::string& display)
    : connection_(platform::x11::XcbConnection::open(display)) {
    if (!connection_) return;
    // The XKB extension has to be set up on this connection before the device id and the keymaps
    // can be asked for.
    if (!xkb_x11_setup_xkb_extension(connection_->get(), XKB_X11_MIN_MAJOR_XKB_VERSION,
                                     XKB_X11_MIN_MINOR_XKB_VERSION, XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr,
                                     nullptr, nullptr, nullptr)) {
        return;
    }
    const std::int32_t device = xkb_x11_get_core_keyboard_device_id(connection_->get());
    keymap_ = platform::x11::X11KeyTap::readKeymap(*connection_, device, platform::xkb::SwitcherModifier::super);
    // Needed only while the keymap is built; the keymap holds its own reference to the context.
    std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS),
                                                                       &xkb_context_unref);
    if (context) {
        names_.reset(xkb_x11_keymap_new_from_device(context.get(), connection_->get(), device,
                                                    XKB_KEYMAP_COMPILE_NO_FLAGS),
                     &xkb_keymap_unref);
    }
    // isOpen() does not look at names_, so keymap_ is dropped to make a keyboard that cannot find
    // keys report itself closed.
    if (!names_) keymap_.reset();
}

xcb_keycode_t XTestKeyboard::keycode(const std::string& xkbName) const {
    if (!names_) return 0;
    const xkb_keycode_t code = xkb_keymap_key_by_name(names_.get(), xkbName.c_str());
    // Core X keycodes have 8 bits, while XKB knows larger ones: a key with code 300 gives 0, just
    // like an unknown name.
    return code != XKB_KEYCODE_INVALID && code <= 255 ? static_cast<xcb_keycode_t>(code) : 0;
}

void XTestKeyboard::press(const std::string& xkbName) { send(XCB_KEY_PRESS, xkbName); }
void XTestKeyboard::release(const std::string& xkbName) { send(XCB_KEY_RELEASE, xkbName); }

void XTestKeyboard::tap(const std::string& xkbName) {
    press(xkbName);
    release(xkbName);
}

bool XTestKeyboard::waitUntilNotGrabbed(const std::string& xkbName, std::uint16_t modifiers,
                                        std::chrono::milliseconds limit) {
    const xcb_keycode_t key = keycode(xkbName);
    if (!connection_ || key == 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // BadAccess while another client's grab of the same combination stands.
        if (!connection_->check(xcb_grab_key_checked(connection_->get(), 1, connection_->root(), modifiers, key,
                                                     XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC))) {
            // The probe's own grab must be gone before the caller types, or it would catch the key
            // itself; the sync makes sure the server has handled the release.
            xcb_ungrab_key(connection_->get(), key, connection_->root(), modifiers);
            connection_->sync();
            return true;
        }
        // Tested after the attempt, so even a limit of zero tries once.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void XTestKeyboard::movePointerTo(int x, int y) {
    if (!connection_) return;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_->get())).data->root;
    // A detail of 0 marks the coordinates as absolute; 1 would move the pointer relative to where
    // it is.
    xcb_test_fake_input(connection_->get(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, static_cast<std::int16_t>(x),
                        static_cast<std::int16_t>(y), 0);
    connection_->sync();
}

void XTestKeyboard::send(std::uint8_t type, const std::string& xkbName) {
    const xcb_keycode_t key = keycode(xkbName);
    // An unknown key name is skipped silently, so a test that mistypes one sees no event and no
    // error.
    if (!connection_ || key == 0) return;
    xcb_test_fake_input(connection_->get(), type, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    connection_->sync();
}

}  // namespace pavlune::test
