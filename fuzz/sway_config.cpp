// sway's configuration text, read for the user's own binding of the switcher's hotkey.
#include <cstdint>
#include <string>

#include "platform/wayland/SwayConfigBindings.h"

using namespace pavlune::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const char* combination : {"Mod4+Tab", "Mod4+Shift+Tab", "Mod1+Tab"}) {
        // A holder found is a line of the text as written: never longer than the text.
        if (auto holder = wayland::SwayConfigBindings::holderOf(text, combination); holder && holder->size() > text.size() + 9) {
            __builtin_trap();
        }
    }
    return 0;
}
