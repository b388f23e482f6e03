// WM_CLASS and other text properties as clients write them: names that end up shown and stored as JSON.
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/Utf8Text.h"
#include "platform/x11/X11ClientScanner.h"

using namespace pavlune::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto [instance, klass] = x11::X11ClientScanner::decodeWmClass(bytes);
    for (const auto* name : {&instance, &klass}) {
        // Valid UTF-8: stored and read back unchanged, so a key made of it never grows the stored lists.
        if (Utf8Text::repaired(*name) != *name) __builtin_trap();
        const auto stored = nlohmann::json(*name).dump();  // throws on anything but valid UTF-8
        if (nlohmann::json::parse(stored).get<std::string>() != *name) __builtin_trap();
    }
    return 0;
}
