// The login item as an XDG autostart entry: $XDG_CONFIG_HOME/autostart/<bundle-id>.desktop.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/LoginItemService.h"
#include "platform/MainBundle.h"

namespace pavlune::platform::freedesktop {

class XdgAutostartLoginItems : public LoginItemService {
public:
    // configHome overrides $XDG_CONFIG_HOME (else ~/.config), read at each call.
    explicit XdgAutostartLoginItems(std::shared_ptr<MainBundle> bundle,
                                    std::optional<std::string> configHome = std::nullopt);

    std::string registerItem() override;
    std::string unregisterItem() override;
    LoginItemStatus status() override;

    // The entry's file; nothing when no configuration folder can be found.
    std::optional<std::string> entryPath() const;
    // The executable the entry starts: <bundle>/bin/pavlune.
    std::string executablePath() const;

    // One Exec argument, quoted as the Desktop Entry format wants and escaped for a string value.
    static std::string quoteExecArgument(const std::string& argument);
    // Splits an Exec value (as stored in the file) into its arguments; nothing when malformed.
    static std::optional<std::vector<std::string>> parseExec(const std::string& value);
    // The entry's text for an executable.
    static std::string entryText(const std::string& executable);

private:
    std::shared_ptr<MainBundle> bundle_;
    std::optional<std::string> configHome_;
};

}  // namespace pavlune::platform::freedesktop
