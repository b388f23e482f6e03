// Turning the application's login item on and off, for the settings window.
#pragma once

namespace pavlune {

class LaunchAtLogin {
public:
    LaunchAtLogin() = delete;

    // Registers or unregisters the login item and logs the outcome; failures are not retried.
    static void setEnabled(bool enabled);
    // Whether the login-item service reports the item as enabled.
    static bool isEnabled();
};

}  // namespace pavlune
