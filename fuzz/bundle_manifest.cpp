// A package's signed manifest and its signature file against a fixed key, then the comparison of manifests.
#include <cstdint>

#include "FuzzInput.h"
#include "platform/selfupdate/helper/BundleManifest.h"
#include "platform/selfupdate/helper/MinisignVerifier.h"

using namespace pavlune;
using namespace pavlune::platform::selfupdate::helper;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A key minisign made for the fuzzing only.
    static const auto verifier = MinisignVerifier::fromPublicKey("RWR1x0hGO2xbf8iYHRKGPItxgosiOMfyQTp5u+3fa5A/5XF4PHRnjpEY");
    const auto parts = fuzz::fields(data, size, 2);
    if (verifier) (void)verifier->verify(parts[0], parts[1]);
    (void)BundleManifest::firstDifference(parts[0], parts[1]);
    return 0;
}
