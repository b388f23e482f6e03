// A typed key-value preferences domain with a volatile layer of registered defaults beneath it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pavlune::platform {

// Stored values keep their type: double, integer, boolean, string, array.
using PreferenceValue = nlohmann::json;

class PreferencesDomain {
public:
    virtual ~PreferencesDomain() = default;

    // The stored value, else the registered default, else nothing.
    virtual std::optional<PreferenceValue> object(const std::string& key) const = 0;
    // Whether the persistent domain holds a value; registered defaults do not count.
    virtual bool hasValue(const std::string& key) const = 0;
    virtual void set(const std::string& key, const PreferenceValue& value) = 0;
    virtual void remove(const std::string& key) = 0;
    // Replaces same-named entries of the registration layer; nothing is persisted.
    virtual void registerDefaults(const std::map<std::string, PreferenceValue>& defaults) = 0;
    // Returns once every change made so far is stored (or has failed to be); a domain that stores each change
    // before set() returns has nothing to do.
    virtual void synchronize() {}

    // Typed reads with the usual conversions; each gives its fallback when the value is
    // absent or cannot be converted.
    double doubleValue(const std::string& key) const;           // 0.0
    std::int64_t integerValue(const std::string& key) const;    // 0
    bool boolValue(const std::string& key) const;               // false
    std::optional<std::string> stringValue(const std::string& key) const;
    // Absent unless the value is an array holding only strings.
    std::optional<std::vector<std::string>> stringArrayValue(const std::string& key) const;
};

// Opens domains by name.
class PreferencesStore {
public:
    virtual ~PreferencesStore() = default;
    // The application's own domain.
    virtual std::shared_ptr<PreferencesDomain> standard() = 0;
    // Another domain by name; nothing when it cannot be opened.
    virtual std::shared_ptr<PreferencesDomain> suite(const std::string& name) = 0;
};

}  // namespace pavlune::platform
