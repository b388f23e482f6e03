// Repairing text that should be UTF-8 but comes from outside.
#include "platform/Utf8Text.h"

namespace pavlune::platform {

// Copies the input and puts U+FFFD in place of each malformed sequence, so well-formed text comes
// back unchanged. The lead byte decides how many continuation bytes must follow and which range
// the first of them may take; the scan then either accepts the sequence whole or skips the part
// that matched.
std::string Utf8Text::repaired(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        unsigned char c = s[i];
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        std::size_t need = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            // The narrowed ranges shut out overlong forms (E0, F0), surrogates (ED) and values
            // above U+10FFFF (F4).
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        }
        std::size_t length = 1;
        bool valid = need > 0;
        for (std::size_t k = 1; valid && k <= need; ++k) {
            if (i + k >= n) {
                valid = false;
                break;
            }
            unsigned char b = s[i + k];
            unsigned char lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
            if (b < lo || b > hi) {
                valid = false;
                break;
            }
            ++length;
        }
        if (valid) {
            out.append(bytes.substr(i, need + 1));
            i += need + 1;
        } else {
            out.append("\xEF\xBF\xBD");
            // The byte that broke the sequence is not skipped but examined afresh: E2 82 41 gives
            // one U+FFFD, then "A".
            i += length;
        }
    }
    return out;
}

}  // namespace pavlune::platform
