// Most-recently-used keys.
#include "model/MruOrder.h"

namespace pavlune {

std::string MruOrder::mruKey(const AppInfo& app) {
    return app.bundleIdentifier.value_or("unknown") + ":" + app.name;
}

std::vector<std::string> MruOrder::movedToFront(const std::string& mruKey, const std::vector<std::string>& keys) {
    std::vector<std::string> result;
    result.reserve(keys.size() + 1);
    result.push_back(mruKey);
    for (const auto& key : keys) {
        if (key != mruKey) result.push_back(key);
    }
    return result;
}

}  // namespace pavlune
