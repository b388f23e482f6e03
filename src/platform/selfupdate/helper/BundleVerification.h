// Whether an unpacked bundle is a release signed with the trusted key: its signed manifest, the tree against
// the manifest, and the version both name.
#pragma once

#include <string>

#include "platform/BundleInstaller.h"

namespace pavlune::platform::selfupdate::helper {

class BundleVerification {
public:
    // `publicKey`: the base64 line of the release key; empty makes every verification fail. The version the
    // bundle's signature names, or why it cannot be trusted.
    static Outcome<std::string> verify(const std::string& publicKey, const std::string& bundle);
};

}  // namespace pavlune::platform::selfupdate::helper
