// The observers of a workspace's launch, terminate and activate notices, and their delivery.
#include "platform/WorkspaceNotices.h"

#include <vector>

namespace pavlune::platform {

SubscriptionRef WorkspaceNotices::observe(WorkspaceNotice notice, std::function<void(RunningApplicationRef)> handler) {
    const int id = handlers_->nextId++;
    handlers_->byId.emplace(id, std::make_pair(notice, std::move(handler)));
    std::weak_ptr<Handlers> weak = handlers_;
    return std::make_unique<Subscription>([weak, id] {
        if (auto handlers = weak.lock()) handlers->byId.erase(id);
    });
}

void WorkspaceNotices::deliver(WorkspaceNotice notice, const RunningApplicationRef& app) {
    // A handler may cancel other subscriptions: look each one up again before calling it.
    std::vector<int> ids;
    for (const auto& [id, entry] : handlers_->byId) {
        if (entry.first == notice) ids.push_back(id);
    }
    auto handlers = handlers_;
    for (int id : ids) {
        auto it = handlers->byId.find(id);
        if (it == handlers->byId.end()) continue;
        auto handler = it->second.second;
        handler(app);
    }
}

}  // namespace pavlune::platform
