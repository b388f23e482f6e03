// A bundle installer over an in-memory file tree: steps answer as scripted and every call is recorded.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/BundleInstaller.h"

namespace pavlune::platform::sim {

class SimBundleInstaller : public BundleInstaller {
public:
    Outcome<std::string> makeWorkingFolder(const std::string& bundlePath) override;
    Failure extract(const std::string& package, const std::string& destination) override;
    std::optional<std::string> findAppBundle(const std::string& folder) override;
    Outcome<std::string> verify(const std::string& bundle) override;
    Failure replace(const std::string& current, const std::string& replacement) override;
    Failure relaunch(const std::string& bundle) override;
    void removeAll(const std::string& folder) override;
    int removeLeftovers(const std::string& bundlePath) override;
    bool hasTrustedKey() const override { return trustedKey; }

    // Whether the build carries a release key.
    bool trustedKey = true;
    // Scripted answers: an error text makes the step fail.
    Failure workingFolderError;
    Failure extractError;
    bool packageHoldsBundle = true;
    std::optional<std::string> signedVersion = "1.4";  // nothing: the signature does not verify
    Failure replaceError;
    Failure relaunchError;

    // Working folders an earlier run left: removeLeftovers() removes them.
    std::set<std::string> leftovers;
    // Folders that exist now (working folders and what was extracted into them).
    std::set<std::string> folders;
    // The version installed at each bundle path.
    std::map<std::string, std::string> installedVersions;
    std::vector<std::string> calls;
    std::vector<std::string> relaunched;

private:
    int made_ = 0;
};

}  // namespace pavlune::platform::sim
