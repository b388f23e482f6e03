// A preferences domain that holds a quick run of changes (a slider drag) in memory and writes the run once.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/PreferencesDomain.h"

namespace pavlune {

class CoalescingPreferencesDomain : public platform::PreferencesDomain,
                                    public std::enable_shared_from_this<CoalescingPreferencesDomain> {
public:
    // A held run reaches the domain beneath once no change came for this long.
    static constexpr double quietSeconds = 0.3;

    explicit CoalescingPreferencesDomain(std::shared_ptr<platform::PreferencesDomain> inner);
    // Writes what is still held.
    ~CoalescingPreferencesDomain() override;
    CoalescingPreferencesDomain(const CoalescingPreferencesDomain&) = delete;
    CoalescingPreferencesDomain& operator=(const CoalescingPreferencesDomain&) = delete;

    // Held values are read first, so a reader always sees the latest change.
    std::optional<platform::PreferenceValue> object(const std::string& key) const override;
    bool hasValue(const std::string& key) const override;
    // Written at once (a held value of the same key is dropped); other held values stay held.
    void set(const std::string& key, const platform::PreferenceValue& value) override;
    void remove(const std::string& key) override;
    void registerDefaults(const std::map<std::string, platform::PreferenceValue>& defaults) override;
    // Writes what is held, then waits until the domain beneath has stored everything.
    void synchronize() override;

    // Holds the value until the run comes to rest (main thread, through the installed scheduler). False when
    // there is no scheduler to wait with: the value was then written at once.
    bool setCoalesced(const std::string& key, const platform::PreferenceValue& value);
    // Writes every held value now; false when nothing was held.
    bool flush();

    // Runs after the quiet timer (not flush()) wrote a run.
    std::function<void()> onRunWritten;

private:
    void armTimer(double seconds);
    void quietTimerFired();
    bool writeHeld();

    std::shared_ptr<platform::PreferencesDomain> inner_;
    mutable std::mutex mutex_;  // guards held_: readers may be on other threads
    std::map<std::string, platform::PreferenceValue> held_;
    // Main thread only.
    double lastChange_ = 0.0;
    bool timerArmed_ = false;
};

}  // namespace pavlune
