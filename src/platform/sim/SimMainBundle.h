// A bundle whose path and identity a test chooses.
#pragma once

#include "platform/MainBundle.h"

namespace pavlune::platform::sim {

// Answers each question about the bundle straight from a public field, so a change to a field
// shows in the next call.
class SimMainBundle : public MainBundle {
public:
    std::string path() const override { return bundlePath; }
    std::optional<std::string> bundleIdentifier() const override { return identifier; }
    std::optional<std::string> shortVersion() const override { return version; }
    bool isSystemPackage() const override { return systemPackage; }

    std::string bundlePath = "/opt/Pavlune.app";
    // Unset until a test assigns it, so by default the bundle has a version but no identifier.
    std::optional<std::string> identifier;
    std::optional<std::string> version = "1.3";
    bool systemPackage = false;
};

}  // namespace pavlune::platform::sim
