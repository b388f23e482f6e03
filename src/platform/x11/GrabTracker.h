// The keyboard grab held by another client, as focus events and probes report it; answers the Secure Input questions.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/SecureInputQuery.h"

namespace pavlune::platform::x11 {

// Fed on the main thread by the key source's connection: focus events with modes NotifyGrab /
// NotifyUngrab (on the root and the managed windows) become grabStarted / grabEnded, the XGrabKeyboard
// probe's answer becomes probeAnswered. The X server allows one active keyboard grab at a time, so the
// state is that one grab: who holds it and on which window. Grabs we hold ourselves never count, nor
// does the window manager's passive key grab while its key is down (it ends with the key); one that
// outlives the release of every key is an active grab like any other. Holds no X or Qt type.
class GrabTracker : public SecureInputQuery {
public:
    using Window = std::uint32_t;
    enum class Origin {
        foreign,     // another client's active grab (a password prompt, a menu, a locker)
        own,         // one of ours: the hotkey's passive grab while switching, or the probe itself
        passiveKey,  // a passive key grab of another client, activated by a key that is still down
    };
    struct Hooks {
        // The client pid that owns the window (X-Resource); nothing when the server cannot tell.
        std::function<std::optional<pid_t>(Window)> windowOwner;
        // Runs the XGrabKeyboard probe; its answer comes back through probeAnswered.
        std::function<void()> probe;
        // Whether the topmost window is an override-redirect one covering the whole screen (a locker's).
        std::function<bool()> screenCovered;
    };

    explicit GrabTracker(Hooks hooks = {}) : hooks_(std::move(hooks)) {}
    // The display side attaches once its connection is up (the key source's, made after this tracker).
    void setHooks(Hooks hooks);

    // A grab began; `window` is the grab window when the event names it. A later event of the same
    // grab that names a window fills it in.
    void grabStarted(std::optional<Window> window, Origin origin);
    void grabEnded();
    // Every key is up: a passive key grab still held is an active grab of its holder.
    void keysReleased();
    // The probe's answer: true when the keyboard was already grabbed by another client.
    void probeAnswered(bool alreadyGrabbed);

    bool isSecureInputEnabled() override { return enabled_.load(std::memory_order_relaxed); }
    void confirmState() override;
    std::optional<pid_t> holderPID() override;
    // The grab window of the foreign grab, when known.
    std::optional<Window> holderWindow() const;
    // A foreign grab is held while a full-screen override-redirect window tops the stack: a screen
    // locker without a session service. Main thread; a round trip only while a grab is held.
    bool isScreenCovered();
    // Whether the grab now held is a passive key grab still waiting for its key to go up.
    bool isPassiveKeyGrabHeld() const { return heldOrigin() == Origin::passiveKey; }
    // Whose grab is held, as far as the events tell; nothing when the keyboard is free.
    std::optional<Origin> heldOrigin() const;

private:
    struct Grab {
        Origin origin;
        std::optional<Window> window;
    };
    void publish();

    Hooks hooks_;
    mutable std::mutex mutex_;
    std::optional<Grab> grab_;
    std::atomic<bool> enabled_{false};
};

}  // namespace pavlune::platform::x11
