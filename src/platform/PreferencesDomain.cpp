// Typed reads shared by every preferences backend.
#include "platform/PreferencesDomain.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace pavlune::platform {

namespace {

// Converts whatever JSON value object() yields for a key into the type the caller asked for. Each
// public read fetches the value once, tests its JSON type and converts it, giving the fallback
// when nothing fits. The numeric and boolean reads also take each other's types and strings, which
// go through parseDouble, while clampToInteger brings doubles into integer range. The string reads
// convert nothing, so a stored number is not turned into text.
std::optional<double> parseDouble(const std::string& text) {
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(*begin))) ++begin;
    double value = 0.0;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    // Only a leading number is required: "12px" gives 12. A leading "+" or a value outside
    // double's range gives nothing.
    if (ec != std::errc() || ptr == begin) return std::nullopt;
    return value;
}

std::int64_t clampToInteger(double value) {
    if (std::isnan(value)) return 0;
    // The maximum rounds up to 2^63 as a double, so >= is needed to catch 2^63 itself, which the
    // cast below could not represent.
    if (value >= static_cast<double>(std::numeric_limits<std::int64_t>::max()))
        return std::numeric_limits<std::int64_t>::max();
    if (value <= static_cast<double>(std::numeric_limits<std::int64_t>::min()))
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

}  // namespace

double PreferencesDomain::doubleValue(const std::string& key) const {
    auto value = object(key);
    if (!value) return 0.0;
    if (value->is_number()) return value->get<double>();
    if (value->is_boolean()) return value->get<bool>() ? 1.0 : 0.0;
    if (value->is_string()) return parseDouble(value->get<std::string>()).value_or(0.0);
    return 0.0;
}

std::int64_t PreferencesDomain::integerValue(const std::string& key) const {
    auto value = object(key);
    if (!value) return 0;
    if (value->is_number_integer()) {
        // is_number_integer() also holds for unsigned values, and reading 2^63 as signed would
        // turn it negative, so large ones stop at the maximum.
        if (value->is_number_unsigned()) {
            auto u = value->get<std::uint64_t>();
            return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                       ? std::numeric_limits<std::int64_t>::max()
                       : static_cast<std::int64_t>(u);
        }
        return value->get<std::int64_t>();
    }
    if (value->is_number_float()) return clampToInteger(value->get<double>());
    if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
    if (value->is_string()) {
        auto parsed = parseDouble(value->get<std::string>());
        return parsed ? clampToInteger(*parsed) : 0;
    }
    return 0;
}

bool PreferencesDomain::boolValue(const std::string& key) const {
    auto value = object(key);
    if (!value) return false;
    if (value->is_boolean()) return value->get<bool>();
    // A fraction counts as non-zero: 0.5 is true here, though integerValue gives 0 for it.
    if (value->is_number()) return value->get<double>() != 0.0;
    if (value->is_string()) {
        std::string text = value->get<std::string>();
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (text == "yes" || text == "true") return true;
        auto parsed = parseDouble(text);
        return parsed && *parsed != 0.0;
    }
    return false;
}

std::optional<std::string> PreferencesDomain::stringValue(const std::string& key) const {
    auto value = object(key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<std::vector<std::string>> PreferencesDomain::stringArrayValue(const std::string& key) const {
    auto value = object(key);
    if (!value || !value->is_array()) return std::nullopt;
    std::vector<std::string> result;
    result.reserve(value->size());
    for (const auto& element : *value) {
        // One non-string element rejects the whole array; an empty array gives an empty vector.
        if (!element.is_string()) return std::nullopt;
        result.push_back(element.get<std::string>());
    }
    return result;
}

}  // namespace pavlune::platform
