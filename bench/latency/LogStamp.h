// When the switcher wrote a line of its log, read from the line's own stamp ("2026-12-18 08:28:26.894 …", local
// time to the millisecond): a moment on the system clock that needs no watcher beside the harness's other waits.
#pragma once

#include <chrono>
#include <ctime>
#include <iomanip>
#include <optional>
#include <sstream>
#include <string>

#include "support/x11/ChildProcess.h"

namespace pavlune::bench {

// The stamp of the `index`-th line (from 0) of `process`'s output that `match` accepts; nothing when there is no
// such line yet or it carries no stamp.
inline std::optional<std::chrono::system_clock::time_point> loggedAt(const test::ChildProcess& process,
                                                                     const test::LineMatch& match, std::size_t index) {
    std::istringstream lines(process.transcript());
    std::string line;
    std::size_t seen = 0;
    while (std::getline(lines, line)) {
        if (!match(line) || seen++ != index) continue;
        std::tm local{};
        std::istringstream stamp(line.substr(0, 23));
        int millis = 0;
        char dot = 0;
        stamp >> std::get_time(&local, "%Y-%m-%d %H:%M:%S") >> dot >> millis;
        if (stamp.fail() || dot != '.') return std::nullopt;
        local.tm_isdst = -1;
        return std::chrono::system_clock::from_time_t(std::mktime(&local)) + std::chrono::milliseconds(millis);
    }
    return std::nullopt;
}

}  // namespace pavlune::bench
