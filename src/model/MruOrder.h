// Keys of the most-recently-used order and the list operation that records an activation.
#pragma once

#include <string>
#include <vector>

#include "model/AppInfo.h"

namespace pavlune {

class MruOrder {
public:
    // "<bundle identifier or unknown>:<name>"; nothing is escaped, ill-formed UTF-8 is repaired.
    static std::string mruKey(const AppInfo& app);
    // Every copy of the key removed, then the key put first; every other key kept once, where it first appears.
    static std::vector<std::string> movedToFront(const std::string& mruKey, const std::vector<std::string>& keys);

    MruOrder() = delete;
};

}  // namespace pavlune
