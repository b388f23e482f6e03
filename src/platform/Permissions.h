// Whether this process may observe and filter the keyboard.
#pragma once

namespace pavlune::platform {

class Permissions {
public:
    virtual ~Permissions() = default;
    virtual bool isProcessTrusted() = 0;
    // Same answer; when false, the desktop may show its own prompt.
    virtual bool isProcessTrustedWithPrompt() = 0;
    virtual bool preflightListenEventAccess() = 0;
    virtual bool requestListenEventAccess() = 0;
};

}  // namespace pavlune::platform
