// Captured log lines, for assertions on what the program said.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/Log.h"

namespace pavlune::platform::sim {

class SimLog : public Log {
public:
    void write(const std::string& line) override;
    std::vector<std::string> lines() const;
    // Lines containing the fragment.
    std::size_t count(const std::string& fragment) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace pavlune::platform::sim
