// Which window system's backend serves this session, chosen once at start from the session's own variables.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace pavlune {

class SessionWindowSystem {
public:
    enum class Kind { x11, wayland };
    // The variable that names the backend outright ("x11" or "wayland"), for tests and for users who know better.
    static constexpr const char* overrideVariable = "PAVLUNE_WINDOW_SYSTEM";

    struct Choice {
        std::optional<Kind> kind;
        // Why nothing was chosen: one plain sentence for the log.
        std::string problem;
    };

    // `variable` answers an environment variable's value; nothing when it is unset.
    using Environment = std::function<std::optional<std::string>(const std::string& variable)>;
    // A Wayland session is served by the Wayland backend even when Xwayland offers a DISPLAY: an X client there
    // sees neither the keyboard nor the other applications' windows.
    static Choice choose(const Environment& variable);
    static Choice fromProcessEnvironment();
    static const char* name(Kind kind);
};

}  // namespace pavlune
