// What the switcher and the update helper read from each other: a request, progress and result lines.
#include <cstdint>
#include <string>

#include "platform/selfupdate/UpdateHelperProtocol.h"

using pavlune::platform::selfupdate::UpdateHelperProtocol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (auto decoded = UpdateHelperProtocol::decodeRequest(text)) {
        // What is decoded is encoded again without loss, paths included.
        const auto again = UpdateHelperProtocol::decodeRequest(
            UpdateHelperProtocol::encodeRequest(decoded->request, decoded->userAgent));
        if (!again || again->request.destinationPath != decoded->request.destinationPath) __builtin_trap();
    }
    (void)UpdateHelperProtocol::parseProgress(text);
    if (auto result = UpdateHelperProtocol::parseResult("result " + text)) {
        (void)UpdateHelperProtocol::resultLine(result->first);
    }
    if (auto bytes = UpdateHelperProtocol::fromHex(text)) {
        if (UpdateHelperProtocol::toHex(*bytes).size() != text.size()) __builtin_trap();
    }
    return 0;
}
