// The reports Pavlune's KWin script sends over D-Bus, as the workspace reads them one after another: the input is
// split at NUL bytes into a run of reports. Whatever they say, the list holds each application once, the frontmost
// one is in it, and an activation asks for a window the last report named.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kwin/KWinWorkspace.h"

using namespace pavlune::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> commands;
    kwin::KWinWorkspace::Options options;
    options.sendCommand = [&commands](const std::string& command) { commands.push_back(command); };
    auto workspace = kwin::KWinWorkspace::create(options);
    std::string lastGood;
    std::size_t start = 0;
    while (start <= bytes.size()) {
        const auto end = std::min(bytes.find('\0', start), bytes.size());
        const std::string report(bytes.substr(start, end - start));
        if (workspace->reported(report)) lastGood = report;
        start = end + 1;
        const auto apps = workspace->runningApplications();
        std::set<pid_t> seen;
        for (const auto& app : apps) {
            if (!app || !seen.insert(app->processIdentifier()).second) __builtin_trap();
        }
        if (auto front = workspace->frontmostApplication(); front && !seen.count(front->processIdentifier())) {
            __builtin_trap();
        }
        for (const auto& app : apps) {
            commands.clear();
            app->activate();
            for (const auto& command : commands) {
                // "activate <id>" of an id the last report listed, quoted as JSON writes it.
                const auto id = command.substr(command.find(' ') + 1);
                if (command.rfind("activate ", 0) != 0 || lastGood.find('"' + id + '"') == std::string::npos) {
                    __builtin_trap();
                }
            }
        }
    }
    return 0;
}
