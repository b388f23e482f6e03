// sway's IPC replies and events as the switcher reads them: the layout tree and a window event's container.
#include <cstdint>
#include <string_view>

#include "platform/BoundedJson.h"
#include "platform/Utf8Text.h"
#include "platform/wayland/SwayTree.h"

using namespace pavlune::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto document = BoundedJson::parse(bytes);
    if (!document) return 0;
    auto check = [](const wayland::SwayWindow& window) {
        // Names become shown and stored text: always valid UTF-8.
        for (const auto* name : {&window.appId, &window.xClass, &window.xInstance}) {
            if (Utf8Text::repaired(*name) != *name) __builtin_trap();
        }
        if (window.pid <= 0) __builtin_trap();
    };
    for (const auto& window : wayland::SwayTree::windows(*document)) check(window);
    if (document->is_object()) {
        if (auto container = document->find("container"); container != document->end()) {
            if (auto window = wayland::SwayTree::window(*container)) check(*window);
        }
    }
    return 0;
}
