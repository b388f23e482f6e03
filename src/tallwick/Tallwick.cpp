// Reads launcher badges into a title-to-label cache and answers badge queries from it.
#include "tallwick/Tallwick.h"

#include <cmath>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/Services.h"
#include "platform/WindowSubroles.h"

namespace pavlune {

namespace {

constexpr std::string_view bundleSuffix = ".app";

std::mutex& sharedMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<Tallwick>& sharedInstance() {
    static std::shared_ptr<Tallwick> instance;
    return instance;
}

// One left-to-right pass, like a plain replace-all: "Foo.app.app" -> "Foo", "My.appliance" -> "Myliance".
std::string removingBundleSuffixes(const std::string& name) {
    std::string result;
    result.reserve(name.size());
    std::size_t from = 0;
    for (auto at = name.find(bundleSuffix); at != std::string::npos; at = name.find(bundleSuffix, from)) {
        result.append(name, from, at - from);
        from = at + bundleSuffix.size();
    }
    result.append(name, from, std::string::npos);
    return result;
}

}  // namespace

Tallwick& Tallwick::shared() {
    std::lock_guard lock(sharedMutex());
    auto& instance = sharedInstance();
    if (!instance) instance = std::shared_ptr<Tallwick>(new Tallwick());
    return *instance;
}

void Tallwick::resetShared() {
    std::shared_ptr<Tallwick> old;
    {
        std::lock_guard lock(sharedMutex());
        old.swap(sharedInstance());
    }
}

Tallwick::~Tallwick() {
    if (timer_) timer_->invalidate();
}

void Tallwick::startPeriodicUpdate(double interval) {
    refreshBadges();
    // A second start would otherwise leave the first timer running where no stop can reach it.
    if (timer_) timer_->invalidate();
    timer_.reset();
    auto scheduler = platform::services().scheduler;
    // A zero, negative or NaN interval would fire without pause; such a start refreshes once only.
    if (!scheduler || !(interval > 0.0) || !std::isfinite(interval)) return;
    std::weak_ptr<Tallwick> weak = weak_from_this();
    timer_ = scheduler->repeatingTimer(interval, [weak] {
        if (auto self = weak.lock()) self->refreshBadges();
    });
}

void Tallwick::stopPeriodicUpdate() {
    if (!timer_) return;
    timer_->invalidate();
    timer_.reset();
}

std::unordered_map<std::string, std::string> Tallwick::getAllBadges() const { return cachedBadges_; }

std::unordered_map<pid_t, std::string> Tallwick::getBadges(const std::vector<TallwickApp>& apps) const {
    std::unordered_map<pid_t, std::string> result;
    if (cachedBadges_.empty()) return result;
    auto source = platform::services().dockBadges;
    for (const auto& app : apps) {
        if (auto hit = cachedBadges_.find(app.name); hit != cachedBadges_.end()) {
            result[app.pid] = hit->second;
            continue;
        }
        if (!app.bundleIdentifier || !source) continue;
        auto displayName = source->bundleDisplayName(*app.bundleIdentifier);
        if (!displayName) continue;
        if (auto hit = cachedBadges_.find(removingBundleSuffixes(*displayName)); hit != cachedBadges_.end()) {
            result[app.pid] = hit->second;
        }
    }
    return result;
}

void Tallwick::refreshBadges() {
    auto source = platform::services().dockBadges;
    if (!source) return;
    auto items = source->items();
    // An unreadable launcher keeps what was read last.
    if (!items) return;
    std::unordered_map<std::string, std::string> badges;
    for (const auto& item : *items) {
        if (item.subrole != platform::subroles::applicationDockItem) continue;
        if (!item.label || item.label->empty()) continue;
        if (!item.title) continue;
        badges[*item.title] = *item.label;
    }
    cachedBadges_ = std::move(badges);
}

}  // namespace pavlune
