// Repairing ill-formed UTF-8 the way the JSON writer does, so that a repaired text survives being stored.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/Utf8Text.h"

namespace pavlune::platform {
namespace {

// Holds the text repair to the behaviour of nlohmann's JSON writer. Each row is repaired and
// compared with the expected text, then the same raw bytes go through dump and parse and must give
// the same result. Repairing a repaired text must change nothing.
TEST(Utf8TextTest, RepairsAsTheStoreWouldSoTheTextReadsBackUnchanged) {
    const std::string fffd = "\xEF\xBF\xBD";
    // The number of replacements matters: E2 82 is a valid beginning cut short and gives one,
    // while neither C0 nor AF can begin a character, so they give two.
    struct Case {
        const char* name;
        std::string bytes, repaired;
    } cases[] = {
        {"valid, Japanese", "\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},
        {"lead byte then ASCII", "Bad\xC3(", "Bad" + fffd + "("},
        {"lone continuation", "a\x80" "b", "a" + fffd + "b"},
        {"overlong", "\xC0\xAF", fffd + fffd},
        {"surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
        {"E0 with a low second byte", "\xE0\x80x", fffd + fffd + "x"},
        {"truncated at the end", "ok\xE2\x82", "ok" + fffd},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
        {"NUL kept", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string repaired = Utf8Text::repaired(c.bytes);
        EXPECT_EQ(repaired, c.repaired);
        // With the default handler dump would throw on ill-formed bytes.
        const auto stored = nlohmann::json(c.bytes).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        EXPECT_EQ(nlohmann::json::parse(stored).get<std::string>(), repaired);
        EXPECT_EQ(Utf8Text::repaired(repaired), repaired);
    }
}

}  // namespace
}  // namespace pavlune::platform
