// The key source under sway: one tap per request, each with its own IPC connection.
#include "platform/wayland/SwayKeySource.h"

#include "platform/Log.h"
#include "platform/Services.h"
#include "platform/wayland/SwayIpc.h"

namespace pavlune::platform::wayland {

// Creates key taps on demand and remembers them weakly, so a changed switcher modifier reaches
// those still in use. Each createTap forgets the last refusal, reads the socket and the modifier,
// and records either the new tap or why it was refused. The mutex guards that shared state but is
// not held while a tap is being created or given a new modifier. The object must be owned by a
// shared_ptr before createTap, or preference changes would find no owner to call.
SwayKeySource::SwayKeySource(std::shared_ptr<WaylandDisplay> display, std::shared_ptr<posix::FdEventLoop> loop,
                             Options options)
    : display_(std::move(display)), loop_(std::move(loop)), options_(std::move(options)) {}

std::shared_ptr<EventTap> SwayKeySource::createTap(Callback callback) {
    {
        std::lock_guard lock(mutex_);
        // Cleared first, so that a failure for another reason, such as an unset socket, does not
        // report an earlier hotkey.
        refusedHotkey_.reset();
        holder_.reset();
    }
    const auto socket = options_.ipcSocket ? options_.ipcSocket : SwayIpc::socketFromEnvironment();
    if (!socket) {
        if (auto& log = platform::services().log) log->write("[Pavlune][TAP] SWAYSOCK is not set: sway's IPC is out of reach");
        return nullptr;
    }
    SwayKeyTap::Config config;
    config.modifier = xkb::switcherModifierFromPreference(options_.switcherModifier ? options_.switcherModifier()
                                                                                      : std::string());
    config.after = options_.after;
    config.onBlockedAttempt = options_.onBlockedAttempt;
    config.onKeyboardHeld = options_.onKeyboardHeld;
    config.lockerHolds = options_.lockerHolds;
    config.gestureContinues = options_.gestureContinues;
    std::optional<std::string> refused;
    std::optional<std::string> holder;
    auto tap = SwayKeyTap::create(display_, loop_, *socket, std::move(config), std::move(callback), &refused, &holder);
    std::lock_guard lock(mutex_);
    if (!tap) {
        refusedHotkey_ = refused;
        holder_ = holder;
        return nullptr;
    }
    // Expired taps are dropped here, so the list does not grow with each tap made and released.
    std::erase_if(taps_, [](const std::weak_ptr<SwayKeyTap>& weak) { return weak.expired(); });
    taps_.push_back(tap);
    if (!preferencesObserver_ && options_.observePreferences) {
        // Subscribed once, with the first tap that succeeds. This runs under mutex_, so
        // observePreferences must not call the handler before it returns: preferencesChanged locks
        // the same mutex.
        preferencesObserver_ = options_.observePreferences([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->preferencesChanged();
        });
    }
    return tap;
}

std::optional<std::string> SwayKeySource::refusedHotkey() const {
    std::lock_guard lock(mutex_);
    return refusedHotkey_;
}

std::optional<std::string> SwayKeySource::refusedHotkeyHolder() const {
    std::lock_guard lock(mutex_);
    return holder_;
}

void SwayKeySource::preferencesChanged() {
    const auto modifier = xkb::switcherModifierFromPreference(options_.switcherModifier ? options_.switcherModifier()
                                                                                          : std::string());
    std::vector<std::shared_ptr<SwayKeyTap>> taps;
    {
        std::lock_guard lock(mutex_);
        for (const auto& weak : taps_) {
            // The strong pointers keep each tap alive through setModifier, which runs after the
            // lock is released.
            if (auto tap = weak.lock()) taps.push_back(std::move(tap));
        }
    }
    for (const auto& tap : taps) tap->setModifier(modifier);
}

}  // namespace pavlune::platform::wayland
