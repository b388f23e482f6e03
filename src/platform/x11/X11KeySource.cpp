// Opens the tap's connection and keeps each tap on the switcher modifier the preferences name.
#include "platform/x11/X11KeySource.h"

#include <algorithm>

#include "platform/Log.h"
#include "platform/x11/X11KeyTap.h"
#include "platform/x11/XcbConnection.h"

namespace pavlune::platform::x11 {

// Turns the stored options into live keyboard taps and passes later preference changes on to them.
// Each creation reads the modifier preference afresh, opens a connection and hands both to the
// tap's factory. The caller owns the result, while the source keeps only weak references for
// reaching living taps. One mutex guards that list and the last refusal, and is not held while a
// tap is being set up.
X11KeySource::X11KeySource(std::shared_ptr<posix::FdEventLoop> loop, Options options)
    : loop_(std::move(loop)), options_(std::move(options)) {
    // These two are filled in because an empty std::function throws when called;
    // windowStripEnabled may stay empty, since the tap tests it first.
    if (!options_.switcherModifier) options_.switcherModifier = [] { return std::string("super"); };
    if (!options_.numberShortcutsEnabled) options_.numberShortcutsEnabled = [] { return true; };
}

std::optional<std::string> X11KeySource::refusedHotkey() const {
    std::lock_guard lock(tapsMutex_);
    return refusedHotkey_;
}

std::shared_ptr<EventTap> X11KeySource::createTap(Callback callback) {
    {
        std::lock_guard lock(tapsMutex_);
        // Cleared first, so a display that fails to open does not report an earlier attempt's
        // refusal.
        refusedHotkey_.reset();
    }
    auto connection = XcbConnection::open(options_.displayName);
    if (!connection) {
        log("[Pavlune][TAP] the X display cannot be opened");
        return nullptr;
    }
    X11KeyTap::Config config;
    config.modifier = xkb::switcherModifierFromPreference(options_.switcherModifier());
    config.numberShortcutsEnabled = options_.numberShortcutsEnabled;
    config.windowStripEnabled = options_.windowStripEnabled;
    config.gestureContinues = options_.gestureContinues;
    config.grabTracker = options_.grabTracker;
    config.ownPopupOpen = options_.ownPopupOpen;
    std::optional<std::string> refused;
    auto tap = X11KeyTap::create(std::move(connection), loop_, std::move(config), std::move(callback), &refused);
    if (!tap) {
        std::lock_guard lock(tapsMutex_);
        // Stays empty when setup failed for a reason other than a refused grab, such as absent
        // XKB.
        refusedHotkey_ = refused;
        return nullptr;
    }
    {
        std::lock_guard lock(tapsMutex_);
        std::erase_if(taps_, [](const std::weak_ptr<X11KeyTap>& weak) { return weak.expired(); });
        taps_.push_back(tap);
    }
    // Subscribes once, after the first successful tap; the weak capture keeps the subscription
    // from prolonging the source's life.
    if (!preferencesObserver_ && options_.observePreferences) {
        preferencesObserver_ = options_.observePreferences([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->preferencesChanged();
        });
    }
    return tap;
}

void X11KeySource::preferencesChanged() {
    const auto modifier = xkb::switcherModifierFromPreference(options_.switcherModifier());
    // Strong references are collected under the lock and used after it, because setModifier can
    // run X round trips on the calling thread.
    std::vector<std::shared_ptr<X11KeyTap>> taps;
    {
        std::lock_guard lock(tapsMutex_);
        for (const auto& weak : taps_) {
            if (auto tap = weak.lock()) taps.push_back(std::move(tap));
        }
    }
    // Applied at once on the taps' own thread, so the next key already meets the new grabs.
    for (const auto& tap : taps) tap->setModifier(modifier);
}

}  // namespace pavlune::platform::x11
