// Whether another program holds the keyboard so that the switcher's hotkey cannot fire.
#pragma once

namespace pavlune::platform {

class SecureInputQuery {
public:
    virtual ~SecureInputQuery() = default;
    virtual bool isSecureInputEnabled() = 0;
};

}  // namespace pavlune::platform
