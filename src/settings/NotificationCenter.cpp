// A synchronous, in-process notification centre.
#include "settings/NotificationCenter.h"

namespace pavlune {

// Keeps named handlers in a mutex-guarded list and calls the matching ones on the posting thread,
// in the order they were added. addObserver() returns a subscription that removes its entry again.
// The default centre is allocated once and never deleted, so it outlives static objects that still
// use it at exit.
NotificationCenter& NotificationCenter::defaultCenter() {
    static auto* center = new std::shared_ptr<NotificationCenter>(std::make_shared<NotificationCenter>());
    return **center;
}

platform::SubscriptionRef NotificationCenter::addObserver(const std::string& name, Handler handler) {
    std::uint64_t id;
    {
        std::lock_guard lock(mutex_);
        id = nextId_++;
        entries_.push_back({id, name, std::make_shared<Handler>(std::move(handler))});
    }
    // The subscription holds the centre weakly, so a handle that outlives its centre finds nothing
    // to remove.
    std::weak_ptr<NotificationCenter> weakSelf = weak_from_this();
    return std::make_unique<platform::Subscription>([weakSelf, id] {
        if (auto self = weakSelf.lock()) self->removeObserver(id);
    });
}

void NotificationCenter::post(const std::string& name) {
    // Copied pointers keep a handler alive if an earlier one removes it during this post; it still
    // runs this once.
    std::vector<std::shared_ptr<Handler>> handlers;
    {
        std::lock_guard lock(mutex_);
        for (const auto& entry : entries_)
            if (entry.name == name) handlers.push_back(entry.handler);
    }
    // Handlers run outside the lock so they may add or drop observers.
    for (const auto& handler : handlers)
        if (*handler) (*handler)();
}

void NotificationCenter::removeObserver(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [id](const Entry& entry) { return entry.id == id; });
}

}  // namespace pavlune
