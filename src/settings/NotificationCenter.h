// A synchronous, in-process notification centre ("SettingsChanged" and the like).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Subscription.h"

namespace pavlune {

class NotificationCenter : public std::enable_shared_from_this<NotificationCenter> {
public:
    using Handler = std::function<void()>;

    static NotificationCenter& defaultCenter();

    // The handler runs on the posting thread, before post() returns, until the handle is dropped.
    platform::SubscriptionRef addObserver(const std::string& name, Handler handler);
    void post(const std::string& name);

private:
    struct Entry {
        std::uint64_t id;
        std::string name;
        std::shared_ptr<Handler> handler;
    };
    void removeObserver(std::uint64_t id);

    std::mutex mutex_;
    std::uint64_t nextId_ = 1;
    std::vector<Entry> entries_;
};

}  // namespace pavlune
