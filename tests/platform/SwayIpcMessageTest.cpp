// The IPC frame is cut from a byte stream however the reads split it, and a stream that is not sway's is refused.
#include "platform/wayland/SwayIpcMessage.h"

#include <gtest/gtest.h>

namespace pavlune::platform::wayland {
namespace {

using Take = SwayIpcMessage::Take;

// Checks that messages are cut whole from a growing byte buffer and that a wrong stream is
// reported. take() removes one complete message from the front of the buffer, so a reader calls it
// until it stops answering message and then appends the next read. The first test drives that loop
// over each possible cut, the second gives take() single buffers that are wrong or too short.
TEST(SwayIpcMessageTest, MessagesAreCutFromTheStreamWhateverTheReads) {
    const std::string first = SwayIpcMessage::encode(SwayIpcMessage::bindingEvent, R"({"change":"run"})");
    const std::string second = SwayIpcMessage::encode(SwayIpcMessage::getTree, "");
    const std::string stream = first + second;
    // Every split of the stream into two reads gives the same two messages.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        std::string buffer = stream.substr(0, cut);
        std::vector<SwayIpcMessage> taken;
        SwayIpcMessage message;
        // A message left incomplete by the first read must stay in the buffer, because the second
        // read is appended to it.
        for (int read = 0; read < 2; ++read) {
            while (SwayIpcMessage::take(buffer, message) == Take::message) taken.push_back(message);
            if (read == 0) buffer += stream.substr(cut);
        }
        ASSERT_EQ(taken.size(), 2u) << "cut at " << cut;
        EXPECT_EQ(taken[0].type, SwayIpcMessage::bindingEvent);
        EXPECT_EQ(taken[0].payload, R"({"change":"run"})");
        EXPECT_EQ(taken[1].type, SwayIpcMessage::getTree);
        EXPECT_EQ(taken[1].payload, "");
        EXPECT_TRUE(buffer.empty());
    }
}

TEST(SwayIpcMessageTest, AStreamThatIsNotSwaysIsRefused) {
    struct Case {
        const char* what;
        std::string bytes;
        Take expected;
    };
    std::string oversized = SwayIpcMessage::encode(0, "");
    const std::uint32_t tooLong = SwayIpcMessage::maxPayload + 1;
    // The length follows the six bytes of magic, in the machine's own byte order. No payload is
    // there, so the refusal has to come from the header alone.
    oversized.replace(6, 4, reinterpret_cast<const char*>(&tooLong), 4);
    // "x" can no longer become the magic and is refused at once, while "i3-ip" is still a possible
    // beginning and waits for more.
    const Case cases[] = {
        {"wrong magic", std::string("i3-ipX") + std::string(8, '\0'), Take::malformed},
        {"wrong magic, first byte", "x", Take::malformed},
        {"a length beyond any reply", oversized, Take::malformed},
        {"a header cut short", "i3-ip", Take::needMore},
        {"nothing", "", Take::needMore},
    };
    for (const auto& c : cases) {
        std::string buffer = c.bytes;
        SwayIpcMessage message;
        EXPECT_EQ(SwayIpcMessage::take(buffer, message), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace pavlune::platform::wayland
