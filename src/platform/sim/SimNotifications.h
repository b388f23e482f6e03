// A notification centre that records what the program asked of it; the test plays the user.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/UserNotifications.h"

namespace pavlune::platform::sim {

class SimNotifications : public UserNotifications {
public:
    void requestAuthorization(std::function<void(bool granted)> completion) override {
        ++authorizationRequests;
        if (completion) completion(granted);
    }
    void setCategory(const NotificationCategory& newCategory) override {
        category = newCategory;
        ++categoryRegistrations;
    }
    void post(const NotificationRequest& request) override { posted.push_back(request); }
    // What the user would do: choose an action (or click the body, "default").
    void respond(const std::string& actionIdentifier) {
        if (onAction) onAction(actionIdentifier);
    }

    bool granted = true;
    int authorizationRequests = 0;
    int categoryRegistrations = 0;
    std::optional<NotificationCategory> category;
    std::vector<NotificationRequest> posted;
};

}  // namespace pavlune::platform::sim
