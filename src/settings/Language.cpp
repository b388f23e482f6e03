// Raw-value conversion of the user-interface languages.
#include "settings/Language.h"

namespace pavlune {

// Turns each language into its stored string and back. The way back compares the input with
// rawValue() of each entry in allLanguages(), so a new language has to be added to both.
std::string_view rawValue(Language language) {
    switch (language) {
        case Language::ja: return "ja";
        case Language::en: return "en";
    }
    return "ja";
}

std::optional<Language> languageFromRawValue(std::string_view raw) {
    for (Language language : allLanguages()) {
        if (rawValue(language) == raw) return language;
    }
    return std::nullopt;
}

const std::array<Language, 2>& allLanguages() {
    static constexpr std::array<Language, 2> cases{Language::ja, Language::en};
    return cases;
}

}  // namespace pavlune
