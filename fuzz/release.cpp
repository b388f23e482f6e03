// The release service's document and the version comparison: document, NUL, version, NUL, version.
#include <cstdint>

#include "FuzzInput.h"
#include "update/UpdateChecker.h"

using namespace pavlune;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = fuzz::fields(data, size, 3);
    if (auto offer = UpdateChecker::readRelease(parts[0])) {
        (void)UpdateChecker::compareVersions(offer->version, parts[1]);
    }
    const bool forward = UpdateChecker::compareVersions(parts[1], parts[2]);
    const bool backward = UpdateChecker::compareVersions(parts[2], parts[1]);
    if (forward && backward) __builtin_trap();  // newer both ways
    return 0;
}
