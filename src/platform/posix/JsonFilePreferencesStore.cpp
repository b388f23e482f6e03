// Opens preferences domains by name as files under one folder.
#include "platform/posix/JsonFilePreferencesStore.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace pavlune::platform::posix {

namespace {

// Leaves room under NAME_MAX for ".json", the set-aside suffix and the temporary-file suffix.
constexpr std::size_t maxDomainNameLength = 200;

std::optional<std::filesystem::path> absoluteEnvironmentPath(const char* name) {
    const char* value = std::getenv(name);
    // Relative values are invalid by the XDG rules and would depend on the working folder.
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return std::filesystem::path(value);
}

std::optional<std::filesystem::path> homeFolder() {
    if (auto home = absoluteEnvironmentPath("HOME")) return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result &&
        result->pw_dir && result->pw_dir[0] == '/')
        return std::filesystem::path(result->pw_dir);
    return std::nullopt;
}

}  // namespace

JsonFilePreferencesStore::JsonFilePreferencesStore(std::filesystem::path directory, std::string standardName,
                                                   JsonFilePreferencesDomain::Writes writes)
    : directory_(std::move(directory)), standardName_(std::move(standardName)), writes_(writes) {}

std::optional<std::filesystem::path> JsonFilePreferencesStore::defaultDirectory() {
    if (auto config = absoluteEnvironmentPath("XDG_CONFIG_HOME")) return *config / "pavlune";
    if (auto home = homeFolder()) return *home / ".config" / "pavlune";
    return std::nullopt;
}

bool JsonFilePreferencesStore::isValidDomainName(const std::string& name) {
    return !name.empty() && name.size() <= maxDomainNameLength && name.front() != '.' &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

std::shared_ptr<PreferencesDomain> JsonFilePreferencesStore::standard() { return suite(standardName_); }

std::shared_ptr<PreferencesDomain> JsonFilePreferencesStore::suite(const std::string& name) {
    if (!isValidDomainName(name)) return nullptr;
    std::lock_guard guard(mutex_);
    auto& slot = domains_[name];
    if (!slot) {
        // The lock file starts with '.', which no domain name may, so it never shadows a domain.
        slot = std::make_shared<JsonFilePreferencesDomain>(directory_ / (name + ".json"),
                                                           directory_ / ("." + name + ".lock"), writes_);
    }
    return slot;
}

}  // namespace pavlune::platform::posix
