// Passive grabs with asynchronous delivery: the grabbed key goes to us alone and the keyboard never freezes.
#include "platform/x11/X11KeyGrabs.h"

#include "platform/x11/XcbConnection.h"

#include <algorithm>

namespace pavlune::platform::x11 {

namespace {
xcb_void_cookie_t grabKey(XcbConnection& connection, const X11KeyGrabs::Grab& grab, bool checked) {
    auto request = checked ? &xcb_grab_key_checked : &xcb_grab_key;
    return request(connection.get(), 0, connection.root(), grab.modifiers, grab.key, XCB_GRAB_MODE_ASYNC,
                   XCB_GRAB_MODE_ASYNC);
}
}  // namespace

std::optional<X11KeyGrabs::Grab> X11KeyGrabs::takeAll(const std::vector<Grab>& grabs) {
    std::vector<xcb_void_cookie_t> cookies;
    cookies.reserve(grabs.size());
    for (const auto& grab : grabs) cookies.push_back(grabKey(connection_, grab, true));
    std::optional<Grab> refused;
    const std::size_t before = held_.size();
    for (std::size_t i = 0; i < grabs.size(); ++i) {
        if (connection_.check(cookies[i])) {
            if (!refused) refused = grabs[i];
        } else {
            held_.push_back(grabs[i]);
        }
    }
    if (refused) {
        for (std::size_t i = before; i < held_.size(); ++i) {
            xcb_ungrab_key(connection_.get(), held_[i].key, connection_.root(), held_[i].modifiers);
        }
        held_.resize(before);
        connection_.flush();
    }
    return refused;
}

void X11KeyGrabs::takeAvailable(const std::vector<Grab>& grabs) {
    for (const auto& grab : grabs) {
        grabKey(connection_, grab, false);
        held_.push_back(grab);
    }
    connection_.sync();
}

void X11KeyGrabs::releaseAll() {
    if (held_.empty()) return;
    for (const auto& grab : held_) xcb_ungrab_key(connection_.get(), grab.key, connection_.root(), grab.modifiers);
    held_.clear();
    // The keys are free again by the time the gesture's end has been handled.
    connection_.sync();
}

void X11KeyGrabs::releaseEveryCombination() {
    if (held_.empty()) return;
    // The server walks the root's grab list once per request: hundreds of combinations cost milliseconds.
    std::vector<xcb_keycode_t> keys;
    for (const auto& grab : held_) {
        if (std::find(keys.begin(), keys.end(), grab.key) == keys.end()) keys.push_back(grab.key);
    }
    for (xcb_keycode_t key : keys) xcb_ungrab_key(connection_.get(), key, connection_.root(), XCB_MOD_MASK_ANY);
    held_.clear();
    connection_.flush();
}

}  // namespace pavlune::platform::x11
