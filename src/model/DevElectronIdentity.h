// The product name and icon of an Electron application run from its project's own checkout.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/Image.h"
#include "platform/Workspace.h"

namespace pavlune {

class DevElectronIdentity {
public:
    struct Identity {
        std::optional<std::string> name;
        platform::ImageRef icon;  // null when the project declares none that loads
    };

    // Manifests larger than this are not read.
    static constexpr std::size_t maxManifestBytes = 4 * 1024 * 1024;

    // Reads "<project>/package.json", the project being the part of `bundlePath` before the first
    // `marker`. Never throws: any failure leaves the name or icon absent.
    static Identity resolveDevElectronInfo(const std::string& bundlePath, const std::string& marker,
                                           platform::Workspace& workspace);

    DevElectronIdentity() = delete;

private:
    static platform::ImageRef resolveDevElectronIcon(const nlohmann::json* buildDict, const std::string& projectRoot,
                                                     platform::Workspace& workspace);
};

}  // namespace pavlune
