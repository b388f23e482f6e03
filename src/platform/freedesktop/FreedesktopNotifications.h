// Desktop notifications through org.freedesktop.Notifications on the session bus.
#pragma once

#include <memory>
#include <string>

#include "platform/UserNotifications.h"

namespace pavlune::platform::freedesktop {

// A request identifier maps to the server's id of our last notification with it, sent back as
// replaces_id, so a newer notification replaces the older one. The registered category's action is
// sent only with requests of that category, and only to a server that offers actions. ActionInvoked
// is heard on the same connection and passed on only for ids the server gave us.
//
// Threading: make, use and destroy it on the main thread after the QCoreApplication exists; the
// server's answers and signals arrive there as queued events. Without a notification server, posting
// shows nothing and nothing fails.
class FreedesktopNotifications : public UserNotifications {
public:
    struct Options {
        std::string busAddress;  // empty: the session bus
        std::string applicationName = "Pavlune";
    };

    FreedesktopNotifications();
    explicit FreedesktopNotifications(Options options);
    ~FreedesktopNotifications() override;
    FreedesktopNotifications(const FreedesktopNotifications&) = delete;
    FreedesktopNotifications& operator=(const FreedesktopNotifications&) = delete;

    // Asks the server for its capabilities; granted when a server answers.
    void requestAuthorization(std::function<void(bool granted)> completion) override;
    void setCategory(const NotificationCategory& category) override;
    void post(const NotificationRequest& request) override;

    // The server's id of the last notification posted with this request identifier, once it answered.
    std::optional<unsigned> notificationId(const std::string& requestIdentifier) const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace pavlune::platform::freedesktop
