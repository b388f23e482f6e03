// Reads a development Electron project's package manifest for its name and icon.
#include "model/DevElectronIdentity.h"

#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/BoundedJson.h"
#include "platform/SmallFile.h"

namespace pavlune {

namespace {

// Returns a pointer into `object`, valid only while that document lives. A member of another type,
// such as a number or null, counts as absent, so callers move on to their next choice.
const nlohmann::json* stringMember(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? &*found : nullptr;
}

// The extension of the last path component; a leading dot (".icon") is not an extension.
bool hasExtension(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const std::string_view last = slash == std::string::npos ? std::string_view(path)
                                                             : std::string_view(path).substr(slash + 1);
    // "icon.png" has an extension and "icon." has none. For "build.v2/icon" the answer is also no,
    // because the dot lies outside the last component.
    const auto dot = last.find_last_of('.');
    return dot != std::string_view::npos && dot != 0 && dot + 1 < last.size();
}

}  // namespace

DevElectronIdentity::Identity DevElectronIdentity::resolveDevElectronInfo(const std::string& bundlePath,
                                                                         const std::string& marker,
                                                                         platform::Workspace& workspace) {
    // The identity is returned from inside the try block, so an exception while loading the icon
    // also discards a name already found.
    try {
        if (marker.empty()) return {};
        // The first occurrence decides. If the marker were "/node_modules/", the path
        // "/work/demo/node_modules/x" would give the project root "/work/demo".
        const auto at = bundlePath.find(marker);
        if (at == std::string::npos) return {};
        const std::string projectRoot = bundlePath.substr(0, at);

        const auto text = platform::SmallFile::read(projectRoot + "/package.json", maxManifestBytes).takeBytes();
        if (!text) return {};
        const auto parsed = platform::BoundedJson::parse(*text);
        if (!parsed || !parsed->is_object()) return {};
        const auto& manifest = *parsed;

        const nlohmann::json* build = nullptr;
        // A "build" member that is not an object is treated as missing; the pointer stays null and
        // the lookups below skip it.
        if (auto found = manifest.find("build"); found != manifest.end() && found->is_object()) build = &*found;

        Identity identity;
        // The most specific name wins: build.productName, then the top-level productName, then the
        // package's name.
        const nlohmann::json* name = build ? stringMember(*build, "productName") : nullptr;
        if (!name) name = stringMember(manifest, "productName");
        if (!name) name = stringMember(manifest, "name");
        if (name) identity.name = name->get<std::string>();
        // `build` points into `parsed`, which is still alive during this call.
        identity.icon = resolveDevElectronIcon(build, projectRoot, workspace);
        return identity;
    } catch (...) {
        return {};
    }
}

platform::ImageRef DevElectronIdentity::resolveDevElectronIcon(const nlohmann::json* buildDict,
                                                               const std::string& projectRoot,
                                                               platform::Workspace& workspace) {
    if (!buildDict) return nullptr;
    const nlohmann::json* declared = nullptr;
    // The icon under "mac" is preferred. If it is missing or not a string, the general build icon
    // is tried next.
    if (auto mac = buildDict->find("mac"); mac != buildDict->end() && mac->is_object()) {
        declared = stringMember(*mac, "icon");
    }
    if (!declared) declared = stringMember(*buildDict, "icon");
    if (!declared) return nullptr;

    // The declared path is always relative to the project, even when it starts with a slash.
    const std::string full = projectRoot + "/" + declared->get<std::string>();
    // The path is tried exactly as declared first. For "build/icon" the attempts are that file,
    // "build/icon.icns" and "build/icon.png", and the first that loads is used.
    if (auto image = workspace.imageFromFile(full)) return image;
    // A path that already names a file type gets no second guess, so "icon.png" that fails to load
    // does not lead to "icon.png.icns".
    if (hasExtension(full)) return nullptr;
    for (const char* extension : {"icns", "png"}) {
        if (auto image = workspace.imageFromFile(full + "." + extension)) return image;
    }
    return nullptr;
}

}  // namespace pavlune
