// The user-interface languages and their stored raw values.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace pavlune {

enum class Language { ja, en };

// The value stored under "language" for each case.
std::string_view rawValue(Language language);
// Exact, case-sensitive: only "ja" and "en" are languages.
std::optional<Language> languageFromRawValue(std::string_view raw);
// Every case, in declaration order.
const std::array<Language, 2>& allLanguages();

}  // namespace pavlune
