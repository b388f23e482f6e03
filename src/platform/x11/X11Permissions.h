// Whether this session lets the switcher watch and grab the keyboard: an X11 session with XKB and XInput 2.
#pragma once

#include <optional>
#include <string>

#include "platform/Permissions.h"

namespace pavlune::platform::x11 {

class X11Permissions : public Permissions {
public:
    // No name: $DISPLAY.
    explicit X11Permissions(std::optional<std::string> displayName = std::nullopt)
        : displayName_(std::move(displayName)) {}

    // There is nothing to grant on X11: every question gets the same answer, and nothing prompts.
    bool isProcessTrusted() override { return sessionAllowsKeyboardAccess(); }
    bool isProcessTrustedWithPrompt() override { return sessionAllowsKeyboardAccess(); }
    bool preflightListenEventAccess() override { return sessionAllowsKeyboardAccess(); }
    bool requestListenEventAccess() override { return sessionAllowsKeyboardAccess(); }

private:
    bool sessionAllowsKeyboardAccess() const;

    std::optional<std::string> displayName_;
};

}  // namespace pavlune::platform::x11
