// In-memory preferences domains.
#include "platform/sim/SimPreferences.h"

namespace pavlune::platform::sim {

// Reads go through two layers: a persistent value wins, then a registered default, then nothing.
// The store hands out one shared domain per name, so all holders of a name see the same values.
std::optional<PreferenceValue> SimPreferencesDomain::object(const std::string& key) const {
    if (auto it = values_.find(key); it != values_.end()) return it->second;
    if (auto it = registered_.find(key); it != registered_.end()) return it->second;
    return std::nullopt;
}

bool SimPreferencesDomain::hasValue(const std::string& key) const { return values_.count(key) != 0; }

void SimPreferencesDomain::set(const std::string& key, const PreferenceValue& value) {
    values_[key] = value;
    ++writes_;
}

void SimPreferencesDomain::remove(const std::string& key) {
    values_.erase(key);
    // Counted even when the key was absent; a registered default for the key shows through again.
    ++writes_;
}

void SimPreferencesDomain::registerDefaults(const std::map<std::string, PreferenceValue>& defaults) {
    // Replaces earlier defaults for the same keys, keeps the others, and does not count as a
    // write.
    for (const auto& [key, value] : defaults) registered_[key] = value;
}

std::shared_ptr<PreferencesDomain> SimPreferencesStore::suite(const std::string& name) {
    // Only this way in is refused; domain() still opens the name for the test.
    if (unopenable_.count(name)) return nullptr;
    return domain(name);
}

std::shared_ptr<SimPreferencesDomain> SimPreferencesStore::domain(const std::string& name) {
    auto& slot = domains_[name];
    if (!slot) slot = std::make_shared<SimPreferencesDomain>();
    return slot;
}

}  // namespace pavlune::platform::sim
