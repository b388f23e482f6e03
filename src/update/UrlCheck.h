// Whether a text is an address the update code may hand to the HTTP client.
#pragma once

#include <string>

namespace pavlune {

// "scheme://host..." with a scheme of letters, a host, and no spaces or control characters.
bool isValidUrl(const std::string& url);

}  // namespace pavlune
