// Parsing outside JSON with a depth bound, and typed reads that never throw.
#include "platform/BoundedJson.h"

#include <algorithm>
#include <climits>

namespace pavlune::platform {

// Guards the handling of JSON text by measuring its nesting in a flat loop before a parser builds
// a value from it. Parsing and diagnosis apply the same bound, and the diagnosis parses again with
// exceptions on, since only they carry the cause. The typed reads share one member lookup and
// check the stored type before converting.
int BoundedJson::nestingDepth(std::string_view text, int limit) {
    int depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            // In "a\"[" the backslash consumes the quote after it, so the string stays open and
            // the bracket is not counted.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            // With a limit of 64, the 65th open bracket returns 65 and the rest of the text is not
            // read.
            if (deepest > limit) return deepest;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // Bracket kinds are not matched, and a stray closer at depth zero is ignored, so "]]["
            // measures 1; rejecting such text is left to the parser.
            --depth;
        }
    }
    return deepest;
}

std::optional<nlohmann::json> BoundedJson::parse(std::string_view text) {
    if (nestingDepth(text) > maxDepth) return std::nullopt;
    try {
        // Without exceptions the parser still reports a number out of range by discarding the document.
        auto value = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
        if (value.is_discarded()) return std::nullopt;
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string BoundedJson::problem(std::string_view text) {
    // Tested first, since blank text would otherwise be reported as a syntax error.
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return "the file is empty";
    if (nestingDepth(text) > maxDepth) return "nested deeper than " + std::to_string(maxDepth) + " levels";
    try {
        (void)nlohmann::json::parse(text.begin(), text.end());
        return "valid JSON";
    } catch (const nlohmann::json::parse_error& error) {
        return "not valid JSON at byte " + std::to_string(error.byte);
    } catch (const nlohmann::json::out_of_range&) {
        return "a number too large to hold";
    } catch (const std::exception&) {
        return "not valid JSON";
    }
}

std::string BoundedJson::dump(const nlohmann::json& value) {
    try {
        return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (const std::exception&) {
        // The fallback is itself valid JSON, so the result can still be embedded or parsed.
        return "null";
    }
}

namespace {

// The pointer refers into the object and holds only while that object lives unchanged.
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

}  // namespace

std::optional<std::string> BoundedJson::string(const nlohmann::json& object, const char* key) {
    auto* value = member(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<bool> BoundedJson::boolean(const nlohmann::json& object, const char* key) {
    auto* value = member(object, key);
    if (!value || !value->is_boolean()) return std::nullopt;
    return value->get<bool>();
}

std::optional<std::uint64_t> BoundedJson::unsignedNumber(const nlohmann::json& object, const char* key) {
    auto* value = member(object, key);
    if (!value) return std::nullopt;
    if (value->is_number_unsigned()) return value->get<std::uint64_t>();
    // A value built in code from a signed int is stored as signed even when it is 5; that is
    // accepted, while -1 is refused.
    if (value->is_number_integer() && value->get<std::int64_t>() >= 0) return value->get<std::uint64_t>();
    return std::nullopt;
}

std::optional<std::int64_t> BoundedJson::integer(const nlohmann::json& object, const char* key) {
    auto* value = member(object, key);
    if (!value || !value->is_number_integer()) return std::nullopt;
    // Unsigned values also count as integers here, so 9223372036854775808 must be refused before
    // the conversion would turn it negative.
    if (value->is_number_unsigned() && value->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
        return std::nullopt;
    }
    return value->get<std::int64_t>();
}

std::optional<double> BoundedJson::number(const nlohmann::json& object, const char* key) {
    auto* value = member(object, key);
    // Integers pass too: 3 reads as 3.0, and those beyond 2^53 may be rounded.
    if (!value || !value->is_number()) return std::nullopt;
    return value->get<double>();
}

}  // namespace pavlune::platform
