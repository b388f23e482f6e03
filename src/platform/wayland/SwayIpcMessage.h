// The frame of sway's IPC protocol: "i3-ipc", the payload's length and type in host order, then JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pavlune::platform::wayland {

class SwayIpcMessage {
public:
    enum Type : std::uint32_t {
        runCommand = 0,
        subscribe = 2,
        getOutputs = 3,
        getTree = 4,
        getVersion = 7,
        getBindingModes = 8,
        getConfig = 9,
        sendTick = 10,
        getSeats = 101,
    };
    // Event types carry the high bit.
    static constexpr std::uint32_t eventBit = 0x80000000u;
    enum Event : std::uint32_t {
        workspaceEvent = eventBit | 0,
        windowEvent = eventBit | 3,
        bindingEvent = eventBit | 5,
        shutdownEvent = eventBit | 6,
        tickEvent = eventBit | 7,
    };
    // A bigger payload is taken for a broken stream; sway's largest (a tree of hundreds of windows) is far below.
    static constexpr std::uint32_t maxPayload = 64u << 20;
    static constexpr std::size_t headerSize = 14;

    std::uint32_t type = 0;
    std::string payload;

    static std::string encode(std::uint32_t type, const std::string& payload);

    enum class Take { message, needMore, malformed };
    // Takes the first whole message off the front of `buffer`. `malformed`: the stream is not sway's.
    static Take take(std::string& buffer, SwayIpcMessage& message);
};

}  // namespace pavlune::platform::wayland
