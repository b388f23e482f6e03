// sway's IPC byte stream, cut into messages however it arrives.
#include <cstdint>
#include <string>

#include "platform/wayland/SwayIpcMessage.h"

using namespace pavlune::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string buffer(reinterpret_cast<const char*>(data), size);
    wayland::SwayIpcMessage message;
    std::size_t taken = 0;
    for (;;) {
        const std::size_t before = buffer.size();
        const auto result = wayland::SwayIpcMessage::take(buffer, message);
        if (result != wayland::SwayIpcMessage::Take::message) break;
        // Each message is cut whole off the front: the frame and its payload, nothing else.
        if (before - buffer.size() != wayland::SwayIpcMessage::headerSize + message.payload.size()) __builtin_trap();
        // What is encoded again reads back the same.
        std::string again = wayland::SwayIpcMessage::encode(message.type, message.payload);
        wayland::SwayIpcMessage back;
        if (wayland::SwayIpcMessage::take(again, back) != wayland::SwayIpcMessage::Take::message ||
            back.payload != message.payload || back.type != message.type || !again.empty()) {
            __builtin_trap();
        }
        ++taken;
    }
    return taken > size ? 1 : 0;
}
