// In-memory preferences domains with a registration layer, as the real store behaves.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/PreferencesDomain.h"

namespace pavlune::platform::sim {

// Keeps preferences in memory, with written values apart from registered defaults so that a
// default never looks like something the user saved. The store below creates domains by name on
// first use and keeps them, so reopening a name finds the earlier values.
class SimPreferencesDomain : public PreferencesDomain {
public:
    std::optional<PreferenceValue> object(const std::string& key) const override;
    bool hasValue(const std::string& key) const override;
    void set(const std::string& key, const PreferenceValue& value) override;
    void remove(const std::string& key) override;
    void registerDefaults(const std::map<std::string, PreferenceValue>& defaults) override;

    // The persistent values only.
    const std::map<std::string, PreferenceValue>& persistent() const { return values_; }
    // Counts calls to set() and remove(), even those that leave the values as they were.
    std::size_t writeCount() const { return writes_; }

private:
    std::map<std::string, PreferenceValue> values_;
    std::map<std::string, PreferenceValue> registered_;
    std::size_t writes_ = 0;
};

class SimPreferencesStore : public PreferencesStore {
public:
    explicit SimPreferencesStore(std::string standardName) : standardName_(std::move(standardName)) {}
    // Skips the unopenable check, so the standard domain is there even if its name was marked.
    std::shared_ptr<PreferencesDomain> standard() override { return domain(standardName_); }
    std::shared_ptr<PreferencesDomain> suite(const std::string& name) override;

    // The named domain, made empty on first use.
    std::shared_ptr<SimPreferencesDomain> domain(const std::string& name);
    // True once the domain was opened, even if nothing was written to it; a refused suite() call
    // does not create one.
    bool exists(const std::string& name) const { return domains_.count(name) != 0; }
    // Affects later suite() calls only; a domain already handed out keeps working.
    void makeUnopenable(const std::string& name) { unopenable_.insert(name); }

private:
    std::string standardName_;
    std::map<std::string, std::shared_ptr<SimPreferencesDomain>> domains_;
    std::set<std::string> unopenable_;
};

}  // namespace pavlune::platform::sim
