// Dock badge reader: a cache of launcher badge labels refreshed on a timer, answering queries from memory.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "tallwick/TallwickApp.h"

namespace pavlune {

namespace platform {
class TimerHandle;
}

// Everything runs on the main thread; only making the shared instance is guarded.
class Tallwick : public std::enable_shared_from_this<Tallwick> {
public:
    static Tallwick& shared();
    // Drops the shared instance (its timer stops) so the next use starts with an empty cache.
    static void resetShared();

    virtual ~Tallwick();
    Tallwick(const Tallwick&) = delete;
    Tallwick& operator=(const Tallwick&) = delete;

    // Refreshes at once, then every `interval` seconds until stopped. Starting again replaces
    // (and stops) the running timer.
    virtual void startPeriodicUpdate(double interval);
    // Stops the timer; the cache stays as it is.
    virtual void stopPeriodicUpdate();
    // A copy of the whole cache, title to label.
    virtual std::unordered_map<std::string, std::string> getAllBadges() const;
    // The labels of the listed applications that have one, by process identifier. Reads only the
    // cache and the installed applications' names; never the launcher.
    virtual std::unordered_map<pid_t, std::string> getBadges(const std::vector<TallwickApp>& apps) const;

protected:
    Tallwick() = default;

private:
    void refreshBadges();

    std::unordered_map<std::string, std::string> cachedBadges_;
    std::shared_ptr<platform::TimerHandle> timer_;
};

}  // namespace pavlune
