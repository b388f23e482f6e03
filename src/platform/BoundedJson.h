// JSON from outside the process, parsed without ever throwing and without nesting deep enough to exhaust the stack.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pavlune::platform {

class BoundedJson {
public:
    // Deeper than anything this program writes or reads; copying, comparing and writing a value are recursive.
    static constexpr int maxDepth = 64;

    // The document, or nothing when it is not valid JSON, holds a number no double can, or nests too deep.
    static std::optional<nlohmann::json> parse(std::string_view text);
    // Why parse() gave nothing, for a log line: "not valid JSON at byte N", "nested deeper than 64 levels", ….
    static std::string problem(std::string_view text);
    // How deeply the text's arrays and objects nest, strings skipped; stops counting just past the limit.
    static int nestingDepth(std::string_view text, int limit = maxDepth);
    // Text that dump() can always write: invalid UTF-8 replaced by U+FFFD (for messages, never for paths).
    static std::string dump(const nlohmann::json& value);
    // The value at key when it has that type; nothing when absent or of another type.
    static std::optional<std::string> string(const nlohmann::json& object, const char* key);
    static std::optional<bool> boolean(const nlohmann::json& object, const char* key);
    static std::optional<std::uint64_t> unsignedNumber(const nlohmann::json& object, const char* key);
    static std::optional<std::int64_t> integer(const nlohmann::json& object, const char* key);
    static std::optional<double> number(const nlohmann::json& object, const char* key);
};

}  // namespace pavlune::platform
