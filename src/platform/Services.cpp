// Process-wide registry of the installed platform services.
#include "platform/Services.h"

namespace pavlune::platform {

namespace {
Services& storage() {
    static Services instance;
    return instance;
}
}  // namespace

Services& services() { return storage(); }

void installServices(Services newServices) { storage() = std::move(newServices); }

void log(const std::string& line) {
    if (auto sink = storage().log) sink->write(line);
}

}  // namespace pavlune::platform
