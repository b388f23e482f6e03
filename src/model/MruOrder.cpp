// Most-recently-used keys.
#include "model/MruOrder.h"

#include <unordered_set>

#include "platform/Utf8Text.h"

namespace pavlune {

std::string MruOrder::mruKey(const AppInfo& app) {
    // Stored as JSON, which holds only UTF-8: a key repaired the way the writer would is read back unchanged.
    return platform::Utf8Text::repaired(app.bundleIdentifier.value_or("unknown") + ":" + app.name);
}

std::vector<std::string> MruOrder::movedToFront(const std::string& mruKey, const std::vector<std::string>& keys) {
    std::vector<std::string> result;
    result.reserve(keys.size() + 1);
    result.push_back(mruKey);
    // A list grown by an earlier fault (or edited by hand) is written back with each key once.
    std::unordered_set<std::string> seen{mruKey};
    for (const auto& key : keys) {
        if (seen.insert(key).second) result.push_back(key);
    }
    return result;
}

}  // namespace pavlune
