// The keyboard tap service on X11: each tap gets an X connection of its own, driven by the given event loop.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/EventTap.h"
#include "platform/Subscription.h"
#include "platform/posix/FdEventLoop.h"
#include "platform/x11/GrabTracker.h"

namespace pavlune::platform::x11 {

class X11KeyTap;

class X11KeySource : public EventTapService, public std::enable_shared_from_this<X11KeySource> {
public:
    // What the source reads of the preferences, handed in by whoever owns them.
    struct Options {
        // The display to open; $DISPLAY when unset.
        std::optional<std::string> displayName;
        // The preference value "super" or "alt"; Super when unset.
        std::function<std::string()> switcherModifier;
        // Whether digits are consumed while switching, read at the start of each gesture; yes when unset.
        std::function<bool()> numberShortcutsEnabled;
        // Whether the window strip's keys are consumed while switching, read at the start of each gesture; no when
        // unset.
        std::function<bool()> windowStripEnabled;
        // Asked after a consumed Escape: whether the gesture goes on (Escape only closed the window strip).
        // Unset: a consumed Escape ends it.
        std::function<bool()> gestureContinues;
        // Subscribes the handler to changes of the preferences: each change moves the taps to the switcher
        // modifier then chosen, at once. Unset: the modifier read when a tap is made stays.
        std::function<SubscriptionRef(std::function<void()>)> observePreferences;
        // Told of other clients' keyboard grabs from each tap's connection; the newest tap feeds it.
        std::shared_ptr<GrabTracker> grabTracker;
        // Whether a popup of ours (a menu) is open: a grab whose window the events do not name is then ours.
        std::function<bool()> ownPopupOpen;
    };

    explicit X11KeySource(std::shared_ptr<posix::FdEventLoop> loop, Options options = {});

    // A separate connection per tap: the XInput version it announces holds for the whole connection.
    std::shared_ptr<EventTap> createTap(Callback callback) override;
    std::optional<std::string> refusedHotkey() const override;

private:
    void preferencesChanged();

    std::shared_ptr<posix::FdEventLoop> loop_;
    Options options_;
    // Settings may change on any thread: the taps are listed under a lock.
    mutable std::mutex tapsMutex_;
    std::vector<std::weak_ptr<X11KeyTap>> taps_;
    SubscriptionRef preferencesObserver_;
    std::optional<std::string> refusedHotkey_;
};

}  // namespace pavlune::platform::x11
