// Address syntax check for release and package URLs.
#include "update/UrlCheck.h"

#include <cctype>

namespace pavlune {

bool isValidUrl(const std::string& url) {
    const auto colon = url.find("://");
    if (colon == std::string::npos || colon == 0) return false;
    for (std::size_t i = 0; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(url[i]);
        if (!std::isalpha(c) && !(i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'))) return false;
    }
    const auto hostStart = colon + 3;
    if (hostStart >= url.size() || url[hostStart] == '/' || url[hostStart] == ':') return false;
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7f) return false;
    }
    return true;
}

}  // namespace pavlune
