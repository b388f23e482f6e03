// Write-behind for quick runs of changes: one write per run, within quietSeconds of its last change.
#include "settings/CoalescingPreferencesDomain.h"

#include "platform/Services.h"

namespace pavlune {

CoalescingPreferencesDomain::CoalescingPreferencesDomain(std::shared_ptr<platform::PreferencesDomain> inner)
    : inner_(std::move(inner)) {}

// The timer holds only a weak pointer, so this object can go away while one is pending. Without
// this write the held run would be lost. onRunWritten is not called here.
CoalescingPreferencesDomain::~CoalescingPreferencesDomain() { writeHeld(); }

std::optional<platform::PreferenceValue> CoalescingPreferencesDomain::object(const std::string& key) const {
    {
        // The lock ends before the domain beneath is asked. A value that leaves held_ through
        // writeHeld() in between is already stored there, so the lookup still finds it.
        std::lock_guard lock(mutex_);
        if (auto it = held_.find(key); it != held_.end()) return it->second;
    }
    return inner_->object(key);
}

bool CoalescingPreferencesDomain::hasValue(const std::string& key) const {
    {
        std::lock_guard lock(mutex_);
        if (held_.count(key)) return true;
    }
    return inner_->hasValue(key);
}

void CoalescingPreferencesDomain::set(const std::string& key, const platform::PreferenceValue& value) {
    {
        // Drop the held value first, or the pending timer would later write that older value over
        // this one.
        std::lock_guard lock(mutex_);
        held_.erase(key);
    }
    inner_->set(key, value);
}

void CoalescingPreferencesDomain::remove(const std::string& key) {
    {
        std::lock_guard lock(mutex_);
        held_.erase(key);
    }
    inner_->remove(key);
}

void CoalescingPreferencesDomain::registerDefaults(const std::map<std::string, platform::PreferenceValue>& defaults) {
    inner_->registerDefaults(defaults);
}

bool CoalescingPreferencesDomain::setCoalesced(const std::string& key, const platform::PreferenceValue& value) {
    auto scheduler = platform::services().scheduler;
    if (!scheduler) {
        set(key, value);
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        held_[key] = value;
    }
    // Only the time moves on with each change; a timer already armed stays as it is and measures
    // the quiet time when it fires.
    lastChange_ = scheduler->now();
    if (!timerArmed_) armTimer(quietSeconds);
    return true;
}

bool CoalescingPreferencesDomain::flush() { return writeHeld(); }

void CoalescingPreferencesDomain::synchronize() {
    writeHeld();
    inner_->synchronize();
}

void CoalescingPreferencesDomain::armTimer(double seconds) {
    auto scheduler = platform::services().scheduler;
    if (!scheduler) return;
    timerArmed_ = true;
    // One timer per run, not one per change: it looks again when changes came meanwhile.
    scheduler->postAfter(seconds, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->quietTimerFired();
    });
}

void CoalescingPreferencesDomain::quietTimerFired() {
    timerArmed_ = false;
    {
        std::lock_guard lock(mutex_);
        // A flush(), set() or remove() may have emptied the run since the timer was armed; then
        // nothing is written or reported.
        if (held_.empty()) return;
    }
    auto scheduler = platform::services().scheduler;
    const double quietFor = scheduler ? scheduler->now() - lastChange_ : quietSeconds;
    // With changes at 0.0 s and 0.2 s, the timer at 0.3 s finds 0.1 s of quiet and waits 0.2 s
    // more, until 0.5 s. The small tolerance keeps rounding from causing another, nearly zero
    // wait.
    if (quietFor < quietSeconds - 1e-9) {
        armTimer(quietSeconds - quietFor);
        return;
    }
    if (writeHeld() && onRunWritten) onRunWritten();
}

bool CoalescingPreferencesDomain::writeHeld() {
    std::map<std::string, platform::PreferenceValue> run;
    {
        std::lock_guard lock(mutex_);
        run = held_;
    }
    // Held values stay readable until they are in the domain beneath, so no reader sees an older value.
    for (const auto& [key, value] : run) inner_->set(key, value);
    std::lock_guard lock(mutex_);
    for (const auto& [key, value] : run) {
        // Erase only what was really written: a value that changed during the unlocked writes
        // differs from the copy and stays held for a later write.
        if (auto it = held_.find(key); it != held_.end() && it->second == value) held_.erase(it);
    }
    return !run.empty();
}

}  // namespace pavlune
