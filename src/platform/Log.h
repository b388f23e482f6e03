// The one diagnostic sink: every log line of the program goes through here.
#pragma once

#include <string>

namespace pavlune::platform {

class Log {
public:
    virtual ~Log() = default;
    // Writes one line; the text is used exactly as given (prefixes are the caller's).
    virtual void write(const std::string& line) = 0;
};

// Writes through the installed log service; a no-op when none is installed.
void log(const std::string& line);

}  // namespace pavlune::platform
