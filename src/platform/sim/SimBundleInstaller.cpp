// The scripted installer: folders as a set of paths, bundles as the versions they hold.
#include "platform/sim/SimBundleInstaller.h"

namespace pavlune::platform::sim {

namespace {
std::string parentOf(const std::string& path) {
    // "/Applications/Pavlune.app" gives "/Applications", and a bare name gives ".". A bundle
    // directly under the root gives an empty string, which still works once "/" and a name are
    // appended.
    auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}
}  // namespace

Outcome<std::string> SimBundleInstaller::makeWorkingFolder(const std::string& bundlePath) {
    // Each step records its call before it looks at the scripted error, so failed steps show up in
    // `calls` as well.
    calls.push_back("makeWorkingFolder");
    if (workingFolderError) return Outcome<std::string>::failure(*workingFolderError);
    // The counter keeps the names distinct within one installer. A scripted failure returns
    // earlier and uses up no number.
    std::string folder = parentOf(bundlePath) + "/.pavlune-update-" + std::to_string(++made_);
    folders.insert(folder);
    return Outcome<std::string>::success(folder);
}

Failure SimBundleInstaller::extract(const std::string&, const std::string& destination) {
    calls.push_back("extract");
    if (extractError) return extractError;
    folders.insert(destination);
    // findAppBundle() looks for exactly this path, so clearing packageHoldsBundle makes it find
    // nothing after a successful extract.
    if (packageHoldsBundle) folders.insert(destination + "/Pavlune.app");
    return std::nullopt;
}

std::optional<std::string> SimBundleInstaller::findAppBundle(const std::string& folder) {
    calls.push_back("findAppBundle");
    if (folders.count(folder + "/Pavlune.app")) return folder + "/Pavlune.app";
    return std::nullopt;
}

Outcome<std::string> SimBundleInstaller::verify(const std::string&) {
    calls.push_back("verify");
    if (!signedVersion) return Outcome<std::string>::failure("signature does not verify");
    return Outcome<std::string>::success(*signedVersion);
}

Failure SimBundleInstaller::replace(const std::string& current, const std::string& replacement) {
    calls.push_back("replace");
    if (replaceError) return replaceError;
    // The installed version is whatever signedVersion holds at this moment, not something read
    // from `replacement`; "?" marks a replace without a valid signature.
    installedVersions[current] = signedVersion.value_or("?");
    folders.erase(replacement);
    return std::nullopt;
}

Failure SimBundleInstaller::relaunch(const std::string& bundle) {
    calls.push_back("relaunch");
    if (relaunchError) return relaunchError;
    relaunched.push_back(bundle);
    return std::nullopt;
}

void SimBundleInstaller::removeAll(const std::string& folder) {
    calls.push_back("removeAll");
    for (auto it = folders.begin(); it != folders.end();) {
        // rfind with position 0 is a prefix test. The added slash keeps ".pavlune-update-1" from
        // also matching ".pavlune-update-10".
        if (*it == folder || it->rfind(folder + "/", 0) == 0) {
            // erase() invalidates the iterator and returns the next one, so the loop advances only
            // in the other branch.
            it = folders.erase(it);
        } else {
            ++it;
        }
    }
}

int SimBundleInstaller::removeLeftovers(const std::string& bundlePath) {
    // The path goes into the record but does not select anything: all leftovers are cleared, and a
    // second call returns 0.
    calls.push_back("removeLeftovers " + bundlePath);
    const int removed = static_cast<int>(leftovers.size());
    leftovers.clear();
    return removed;
}

}  // namespace pavlune::platform::sim
