// Case folding plus the C library's collation, with safe fallbacks when locales are missing.
#include "model/NameCollation.h"

#include <cstdint>

namespace pavlune {

namespace {

// std::locale's constructor throws when the named locale is not installed, so the fallback keeps a
// bare system working.
std::locale localeNamed(const char* name, const std::locale& fallback) {
    try {
        return std::locale(name);
    } catch (...) {
        return fallback;
    }
}

// Probes with one letter: a locale that turns capital A with diaeresis into its small form has a
// table beyond ASCII. The classic locale does not, and answers false.
bool foldsBeyondAscii(const std::locale& locale) {
    const auto& ctype = std::use_facet<std::ctype<wchar_t>>(locale);
    return ctype.tolower(static_cast<wchar_t>(0x00C4)) == static_cast<wchar_t>(0x00E4);
}

// Invalid sequences become U+FFFD so a malformed name still sorts somewhere stable.
std::wstring decodeUtf8(const std::string& text) {
    std::wstring out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        std::uint32_t code = 0;
        std::size_t length = 0;
        // Lead bytes outside these ranges keep length 0 and are rejected below: stray continuation
        // bytes, 0xC0 and 0xC1, which could only start overlong forms, and 0xF5 upwards, which lie
        // past the Unicode range.
        if (lead < 0x80) {
            code = lead;
            length = 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            code = lead & 0x1Fu;
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            code = lead & 0x0Fu;
            length = 3;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            code = lead & 0x07u;
            length = 4;
        }
        // The length check comes first, so the loop below never reads past the end of a truncated
        // sequence.
        bool valid = length != 0 && i + length <= size;
        for (std::size_t k = 1; valid && k < length; ++k) {
            if ((bytes[i + k] & 0xC0u) != 0x80u) {
                valid = false;
            } else {
                code = (code << 6) | (bytes[i + k] & 0x3Fu);
            }
        }
        // Refuses overlong forms, surrogates and values beyond U+10FFFF. The bytes E0 80 80, for
        // instance, decode to 0, which is below 0x800 and so is not a valid three-byte character.
        if (valid && ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
                      (length == 4 && (code < 0x10000 || code > 0x10FFFF)))) {
            valid = false;
        }
        if (!valid) {
            out.push_back(static_cast<wchar_t>(0xFFFD));
            // Only one byte is skipped, so decoding picks up again at the next one: E2 41 becomes
            // U+FFFD followed by "A".
            ++i;
            continue;
        }
        out.push_back(static_cast<wchar_t>(code));
        i += length;
    }
    return out;
}

}  // namespace

NameCollation::NameCollation()
    : collation_(localeNamed("", std::locale::classic())), characters_(collation_) {
    // Only the character table is replaced. The collation stays the user's own, so ordering still
    // follows their locale even when case folding comes from C.UTF-8.
    if (!foldsBeyondAscii(characters_)) characters_ = localeNamed("C.UTF-8", characters_);
}

const NameCollation& NameCollation::shared() {
    static const NameCollation instance;
    return instance;
}

std::wstring NameCollation::sortKey(const std::string& utf8Name) const {
    std::wstring folded = decodeUtf8(utf8Name);
    // Folding happens before the transform, so names that differ only in case give the same key.
    std::use_facet<std::ctype<wchar_t>>(characters_).tolower(folded.data(), folded.data() + folded.size());
    // wcsxfrm stops at a NUL; names never carry one meaningfully, so keep only what precedes it.
    if (auto nul = folded.find(L'\0'); nul != std::wstring::npos) folded.resize(nul);
    try {
        // If the transform throws, the folded text itself serves as the key and the order becomes
        // that of plain character codes.
        return std::use_facet<std::collate<wchar_t>>(collation_).transform(folded.data(),
                                                                           folded.data() + folded.size());
    } catch (...) {
        return folded;
    }
}

// Builds two keys on each call. To sort a whole list, take sortKey once per name and compare the
// keys, as RunningAppProvider::apply does.
int NameCollation::compare(const std::string& a, const std::string& b) const {
    const auto left = sortKey(a);
    const auto right = sortKey(b);
    return left < right ? -1 : (right < left ? 1 : 0);
}

}  // namespace pavlune
