// The taken-hotkey warning: finding the desktop binding that holds it, the alert's choices, and the retries.
#include "app/HotkeyConflict.h"

#include "platform/Services.h"
#include "settings/L10n.h"
#include "settings/Settings.h"

namespace pavlune {

namespace {

// Tracks a switcher hotkey that another program holds, from the first report until the switcher
// gets it. hotkeyTaken() looks the holder up in the background, holderFound() stores the answer
// and shows the alert, and the user's choice leads to release() or to the other modifier. Both
// ways end in retry(), which clears the state on success. Background work returns through the
// scheduler, so the fields are changed on the main thread, and a late answer is compared with the
// current hotkey before it is used.
constexpr const char* superPreference = "super";
constexpr const char* altPreference = "alt";

// Any stored value but "alt" counts as Super, so its counterpart is "alt"; for "alt" it is
// "super".
std::string otherPreference() {
    return Settings::shared().switcherModifier() == altPreference ? superPreference : altPreference;
}

std::string hotkeyOf(const std::string& preference) {
    return preference == altPreference ? "Alt+Tab" : "Super+Tab";
}

}  // namespace

std::shared_ptr<HotkeyConflict> HotkeyConflict::create(Hooks hooks) {
    return std::shared_ptr<HotkeyConflict>(new HotkeyConflict(std::move(hooks)));
}

// May be called repeatedly for the same hotkey, as failed retries can report it again. State
// listeners hear of a changed hotkey only, and lookedUp_ allows one lookup per hotkey until
// retry() clears it.
void HotkeyConflict::hotkeyTaken(const std::string& hotkey) {
    const bool changed = takenHotkey_ != hotkey;
    takenHotkey_ = hotkey;
    if (changed && hooks_.onStateChanged) hooks_.onStateChanged();
    if (lookedUp_ == hotkey) return;
    lookedUp_ = hotkey;
    holder_.reset();

    auto& services = platform::services();
    auto shortcuts = services.desktopShortcuts;
    auto scheduler = services.scheduler;
    // Without these services the lookup counts as finished with no holder, so the user still gets
    // the alert, just without a name or a release button.
    if (!shortcuts || !scheduler) return holderFound(hotkey, std::nullopt);
    // Asking the desktop's settings runs its tools: off the main thread, the answer handed back to it.
    std::weak_ptr<HotkeyConflict> weak = weak_from_this();
    scheduler->background(platform::Qos::utility, [weak, shortcuts, scheduler, hotkey] {
        auto holder = shortcuts->holderOf(hotkey);
        scheduler->post([weak, hotkey, holder] {
            if (auto self = weak.lock()) self->holderFound(hotkey, holder);
        });
    });
}

void HotkeyConflict::holderFound(const std::string& hotkey, std::optional<platform::DesktopShortcut> holder) {
    // A later report (another modifier, or the hotkey already free) has overtaken this lookup.
    if (takenHotkey_ != hotkey) return;
    holder_ = std::move(holder);
    if (holder_) {
        platform::log("[Pavlune] " + hotkey + " is held by " + holder_->desktop + "'s shortcut " + holder_->name);
    }
    if (hooks_.onStateChanged) hooks_.onStateChanged();
    // The alert opens by itself once in this object's life, even if the other modifier turns out
    // to be taken later. After that showInfo() has to be asked for.
    if (alertShown_) return;
    alertShown_ = true;
    showInfo();
}

void HotkeyConflict::showInfo() {
    if (!takenHotkey_) return;
    auto alerts = platform::services().alerts;
    if (!alerts) return;
    // Copies, because reports can arrive while the modal alert is open and reset the fields; the
    // answer must apply to the holder the alert named.
    const std::string hotkey = *takenHotkey_;
    const auto holder = holder_;
    const bool canRelease = holder && holder->canRelease;
    platform::Alert alert;
    alert.messageText = L10n::hotkeyTakenTitle(hotkey);
    alert.informativeText =
        L10n::hotkeyTakenMessage(hotkey, holder ? std::optional(holder->desktop) : std::nullopt,
                                 holder ? std::optional(holder->name) : std::nullopt, canRelease);
    alert.style = platform::AlertStyle::warning;
    // Releasing the desktop's binding keeps the user's hotkey, so it leads when it is possible.
    enum class Choice { release, useOther, openSettings, close };
    // Runs parallel to alert.buttons, so both must be filled in the same order. With a releasable
    // holder, answer 1 means useOther; without one, the same choice is answer 0.
    std::vector<Choice> choices;
    if (canRelease) {
        choices.push_back(Choice::release);
        alert.buttons.push_back(L10n::hotkeyReleaseButton(holder->desktop));
    }
    choices.insert(choices.end(), {Choice::useOther, Choice::openSettings, Choice::close});
    alert.buttons.push_back(L10n::hotkeyUseOtherButton(hotkeyOf(otherPreference())));
    alert.buttons.push_back(L10n::hotkeyOpenSettingsButton());
    alert.buttons.push_back(L10n::closeButton());

    const int answer = alerts->runModal(alert);
    // An answer outside the list picks nothing, the same as closing.
    if (answer < 0 || answer >= static_cast<int>(choices.size())) return;
    switch (choices[static_cast<std::size_t>(answer)]) {
        case Choice::release:
            release(*holder, hotkey);
            break;
        case Choice::useOther:
            useOtherModifier();
            break;
        case Choice::openSettings:
            if (hooks_.showSettings) hooks_.showSettings();
            break;
        case Choice::close:
            break;
    }
}

// The change runs off the main thread and its result is posted back to released(). If a service is
// missing it is reported as a failure, so the user sees an alert and not silence.
void HotkeyConflict::release(const platform::DesktopShortcut& holder, const std::string& hotkey) {
    auto& services = platform::services();
    auto shortcuts = services.desktopShortcuts;
    auto scheduler = services.scheduler;
    if (!shortcuts || !scheduler) return released(holder, false);
    platform::log("[Pavlune] Releasing " + hotkey + " from " + holder.desktop + "'s shortcut " + holder.name);
    std::weak_ptr<HotkeyConflict> weak = weak_from_this();
    scheduler->background(platform::Qos::userInitiated, [weak, shortcuts, scheduler, holder, hotkey] {
        const bool succeeded = shortcuts->release(holder, hotkey);
        scheduler->post([weak, holder, succeeded] {
            if (auto self = weak.lock()) self->released(holder, succeeded);
        });
    });
}

void HotkeyConflict::released(const platform::DesktopShortcut& holder, bool succeeded) {
    if (succeeded) {
        platform::log("[Pavlune] " + holder.desktop + "'s shortcut " + holder.name + " was changed");
        auto scheduler = platform::services().scheduler;
        // A successful change need not free the hotkey at once: if the first try fails, further
        // tries follow until retryPeriod has passed.
        if (!retry() && scheduler) retryUntil(scheduler->now() + retryPeriod);
        return;
    }
    platform::log("[Pavlune] " + holder.desktop + "'s shortcut " + holder.name + " could not be changed");
    auto alerts = platform::services().alerts;
    if (!alerts) return;
    platform::Alert alert;
    alert.messageText = L10n::hotkeyReleaseFailedTitle();
    alert.informativeText = L10n::hotkeyReleaseFailedMessage(holder.desktop, holder.name);
    alert.style = platform::AlertStyle::warning;
    alerts->runModal(alert);
}

void HotkeyConflict::useOtherModifier() {
    // The settings-changed notice that follows retries with the new modifier (settingsDidChange).
    Settings::shared().setSwitcherModifier(otherPreference());
}

// The retrying_ test keeps a settings change that arrives during a retry from starting a second
// one inside it.
void HotkeyConflict::settingsDidChange() {
    if (takenHotkey_ && !retrying_) retry();
}

// Returns true when the switcher has the hotkey. A failed try leaves the state as it was.
bool HotkeyConflict::retry() {
    if (!hooks_.retryTap) return false;
    retrying_ = true;
    const bool free = hooks_.retryTap();
    retrying_ = false;
    if (!free) return false;
    // Cleared before listeners are told, because they read takenHotkey() to redraw. Clearing
    // lookedUp_ lets a later loss of the same hotkey be looked up afresh.
    takenHotkey_.reset();
    holder_.reset();
    lookedUp_.reset();
    if (hooks_.onStateChanged) hooks_.onStateChanged();
    return true;
}

void HotkeyConflict::retryUntil(double deadline) {
    auto scheduler = platform::services().scheduler;
    if (!scheduler) return;
    std::weak_ptr<HotkeyConflict> weak = weak_from_this();
    scheduler->postAfter(retryInterval, [weak, scheduler, deadline] {
        auto self = weak.lock();
        // The chain ends when the object is gone, when the hotkey was freed by other means, or
        // when this try succeeds.
        if (!self || !self->takenHotkey_ || self->retry()) return;
        // Another try is planned only if it would fall within the deadline. With an interval of 2
        // and a deadline at 9, starting from 0, tries would come at about 2, 4, 6 and 8.
        if (scheduler->now() + retryInterval <= deadline) self->retryUntil(deadline);
    });
}

}  // namespace pavlune
