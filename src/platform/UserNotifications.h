// Desktop notifications with one optional action.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace pavlune::platform {

struct NotificationRequest {
    std::string identifier;  // a new request with the same identifier replaces the old one
    std::string title;
    std::string body;
    std::optional<std::string> categoryIdentifier;
};

struct NotificationCategory {
    std::string identifier;
    std::string actionIdentifier;
    std::string actionTitle;
};

class UserNotifications {
public:
    virtual ~UserNotifications() = default;
    virtual void requestAuthorization(std::function<void(bool granted)> completion) = 0;
    virtual void setCategory(const NotificationCategory& category) = 0;
    virtual void post(const NotificationRequest& request) = 0;
    // Called on the main thread with the action identifier (or the default-action identifier).
    std::function<void(const std::string& actionIdentifier)> onAction;
};

}  // namespace pavlune::platform
