// Which window system's backend serves this session, chosen once at start from the session's own variables.
#include "app/SessionWindowSystem.h"

#include <cstdlib>

namespace pavlune {

namespace {

// Picks the backend by testing variables in a fixed order, the first match deciding: the override,
// WAYLAND_DISPLAY, XDG_SESSION_TYPE, then DISPLAY. The lookup is passed in, so the same order
// works on the process environment or on any other source of values. An empty value counts as
// unset.
bool isSet(const std::optional<std::string>& value) { return value && !value->empty(); }

}  // namespace

SessionWindowSystem::Choice SessionWindowSystem::choose(const Environment& variable) {
    if (auto forced = variable(overrideVariable); isSet(forced)) {
        if (*forced == "x11") return {Kind::x11, {}};
        if (*forced == "wayland") return {Kind::wayland, {}};
        // An unknown override ends the choice here instead of falling back to detection. The
        // comparison is exact, so "X11" in capitals is refused too.
        return {std::nullopt, std::string(overrideVariable) + " must be \"x11\" or \"wayland\", not \"" + *forced + "\"."};
    }
    if (isSet(variable("WAYLAND_DISPLAY"))) return {Kind::wayland, {}};
    if (variable("XDG_SESSION_TYPE") == std::optional<std::string>("wayland")) return {Kind::wayland, {}};
    if (isSet(variable("DISPLAY"))) return {Kind::x11, {}};
    return {std::nullopt, "No display: neither WAYLAND_DISPLAY nor DISPLAY is set."};
}

SessionWindowSystem::Choice SessionWindowSystem::fromProcessEnvironment() {
    return choose([](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        if (!value) return std::nullopt;
        return std::string(value);
    });
}

const char* SessionWindowSystem::name(Kind kind) { return kind == Kind::x11 ? "X11" : "Wayland"; }

}  // namespace pavlune
