// The preferences file as a person may leave it: read, typed reads, then a write over it. No log is installed:
// its lines would go nowhere.
#include <cstdint>

#include "FuzzInput.h"
#include "platform/posix/JsonFilePreferencesStore.h"

using namespace pavlune;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto folder = fuzz::scratch("preferences");
    fuzz::writeFile(folder / "io.pavlune.Fuzz.json", std::string_view(reinterpret_cast<const char*>(data), size));
    platform::posix::JsonFilePreferencesStore store(folder, "io.pavlune.Fuzz");
    auto domain = store.standard();
    (void)domain->stringArrayValue("appMruOrder");
    (void)domain->stringArrayValue("hiddenApps");
    (void)domain->doubleValue("iconSize");
    (void)domain->integerValue("maxColumns");
    (void)domain->boolValue("showBadges");
    (void)domain->stringValue("language");
    domain->set("language", "en");
    return 0;
}
