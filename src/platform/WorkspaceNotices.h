// The observers of a workspace's launch, terminate and activate notices, and their delivery.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "platform/Subscription.h"
#include "platform/Workspace.h"

namespace pavlune::platform {

class WorkspaceNotices {
public:
    // The handler stays until the handle goes (or this object does).
    SubscriptionRef observe(WorkspaceNotice notice, std::function<void(RunningApplicationRef)> handler);
    // Calls each handler of `notice`; a handler may cancel other subscriptions, which are then skipped.
    void deliver(WorkspaceNotice notice, const RunningApplicationRef& app);

private:
    struct Handlers {
        int nextId = 0;
        std::map<int, std::pair<WorkspaceNotice, std::function<void(RunningApplicationRef)>>> byId;
    };
    std::shared_ptr<Handlers> handlers_ = std::make_shared<Handlers>();
};

}  // namespace pavlune::platform
