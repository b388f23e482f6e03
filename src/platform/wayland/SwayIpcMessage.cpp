// The frame of sway's IPC protocol: "i3-ipc", the payload's length and type in host order, then JSON.
#include "platform/wayland/SwayIpcMessage.h"

#include <cstring>

namespace pavlune::platform::wayland {

namespace {

// Builds frames and cuts them back out of a growing buffer, with a 14-byte header: 6 bytes of
// magic, 4 of length, 4 of type. Until a whole message is there, take changes neither buffer nor
// message, so the caller appends bytes and calls again.
constexpr char magic[] = {'i', '3', '-', 'i', 'p', 'c'};

}  // namespace

std::string SwayIpcMessage::encode(std::uint32_t type, const std::string& payload) {
    std::string frame(magic, sizeof magic);
    const auto length = static_cast<std::uint32_t>(payload.size());
    frame.append(reinterpret_cast<const char*>(&length), sizeof length);
    frame.append(reinterpret_cast<const char*>(&type), sizeof type);
    frame += payload;
    return frame;
}

SwayIpcMessage::Take SwayIpcMessage::take(std::string& buffer, SwayIpcMessage& message) {
    // Checks as many magic bytes as have come, so a foreign stream is refused at its first wrong
    // byte.
    const std::size_t known = std::min(buffer.size(), sizeof magic);
    if (std::memcmp(buffer.data(), magic, known) != 0) return Take::malformed;
    if (buffer.size() < headerSize) return Take::needMore;
    std::uint32_t length = 0;
    std::memcpy(&length, buffer.data() + sizeof magic, sizeof length);
    if (length > maxPayload) return Take::malformed;
    // With a 2-byte payload, for example, 15 bytes are still too few and 16 make a message.
    if (buffer.size() < headerSize + length) return Take::needMore;
    std::memcpy(&message.type, buffer.data() + sizeof magic + sizeof length, sizeof message.type);
    message.payload.assign(buffer, headerSize, length);
    buffer.erase(0, headerSize + length);
    return Take::message;
}

}  // namespace pavlune::platform::wayland
