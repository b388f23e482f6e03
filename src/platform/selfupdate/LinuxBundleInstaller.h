// The real bundle installer: mkdtemp beside the bundle, unpacking and the minisign-signed manifest in the update
// helper, the swap and a detached spawn of the new program.
#pragma once

#include <string>

#include "platform/BundleInstaller.h"

namespace pavlune::platform::selfupdate {

class LinuxBundleInstaller : public BundleInstaller {
public:
    // `publicKey`: the base64 line of the release key; empty makes every verification fail. `helperPath`: the
    // update helper program, which unpacks and verifies so that the switcher never loads those libraries.
    LinuxBundleInstaller(std::string publicKey, std::string helperPath)
        : publicKey_(std::move(publicKey)), helperPath_(std::move(helperPath)) {}

    Outcome<std::string> makeWorkingFolder(const std::string& bundlePath) override;
    Failure extract(const std::string& package, const std::string& destination) override;
    std::optional<std::string> findAppBundle(const std::string& folder) override;
    Outcome<std::string> verify(const std::string& bundle) override;
    Failure replace(const std::string& current, const std::string& replacement) override;
    Failure relaunch(const std::string& bundle) override;
    void removeAll(const std::string& folder) override;
    bool hasTrustedKey() const override { return !publicKey_.empty(); }
    int removeLeftovers(const std::string& bundlePath) override;

    // The argument a relaunched instance is started with: it waits for the old one's lock.
    static constexpr const char* relaunchArgument = "--after-update";

private:
    std::string publicKey_;
    std::string helperPath_;
};

}  // namespace pavlune::platform::selfupdate
