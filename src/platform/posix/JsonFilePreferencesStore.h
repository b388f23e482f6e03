// Preferences domains as JSON files in the user's configuration folder, one file per domain.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/PreferencesDomain.h"
#include "platform/posix/JsonFilePreferencesDomain.h"

namespace pavlune::platform::posix {

class JsonFilePreferencesStore : public PreferencesStore {
public:
    // `directory` holds "<domain>.json" for every domain; it is made on the first write. `writes` says how
    // every domain of the store writes (see JsonFilePreferencesDomain).
    JsonFilePreferencesStore(std::filesystem::path directory, std::string standardName,
                             JsonFilePreferencesDomain::Writes writes = JsonFilePreferencesDomain::Writes::immediate);

    // "$XDG_CONFIG_HOME/pavlune", else "$HOME/.config/pavlune"; nothing when neither can be found.
    static std::optional<std::filesystem::path> defaultDirectory();
    // Domain names are file names: not empty, no '/', no leading '.', no NUL, not overlong.
    static bool isValidDomainName(const std::string& name);

    std::shared_ptr<PreferencesDomain> standard() override;
    // The same object for the same name for the life of the store.
    std::shared_ptr<PreferencesDomain> suite(const std::string& name) override;

    const std::filesystem::path& directory() const { return directory_; }

private:
    std::filesystem::path directory_;
    std::string standardName_;
    JsonFilePreferencesDomain::Writes writes_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<JsonFilePreferencesDomain>> domains_;
};

}  // namespace pavlune::platform::posix
