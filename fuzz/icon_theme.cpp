// An icon theme's index.theme: folders, sizes and scales, then a lookup through them.
#include <cstdint>

#include "FuzzInput.h"
#include "platform/freedesktop/IconThemeLookup.h"

using namespace pavlune;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto base = fuzz::scratch("icons");
    std::filesystem::create_directories(base / "hicolor");
    fuzz::writeFile(base / "hicolor/index.theme", std::string_view(reinterpret_cast<const char*>(data), size));
    platform::freedesktop::IconThemeLookup lookup({base.string()}, {"hicolor"}, {});
    (void)lookup.resolve("pavlune-fuzz");
    return 0;
}
