// The pavlune binary under test in a world of its own: private HOME and XDG folders, removed afterwards.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/x11/ChildProcess.h"

namespace pavlune::test {

class PavluneApp {
public:
    // Creates the folders: home, config, data (with data/applications), run (owner only).
    PavluneApp();
    ~PavluneApp();
    PavluneApp(const PavluneApp&) = delete;
    PavluneApp& operator=(const PavluneApp&) = delete;

    bool isReady() const { return !folder_.empty(); }
    const std::filesystem::path& folder() const { return folder_; }
    // Where the application keeps its preferences.
    std::filesystem::path preferencesFolder() const { return folder_ / "config" / "pavlune"; }

    // The application's environment on `display`; without one, no display of any kind.
    ChildProcess::Environment environment(const std::optional<std::string>& display) const;
    // Starts `argv` (the binary first) with environment() and then `changes`; standard error joins the output.
    std::unique_ptr<ChildProcess> start(const std::optional<std::string>& display,
                                        const std::vector<std::string>& argv,
                                        const ChildProcess::Environment& changes = {}) const;

    // Re-checks `condition` each time a file in the preferences folder is written or replaced, until it holds.
    bool waitUntilStored(const std::function<bool()>& condition, std::chrono::milliseconds timeout) const;
    // The recent-use list as the preferences file of `domain` last stored it; empty when there is none.
    std::vector<std::string> storedMruOrder(const std::string& domain) const;
    // Until that list starts with the application named `name` and known by no desktop file.
    bool waitForMruHead(const std::string& domain, const std::string& name, std::chrono::milliseconds timeout) const;

private:
    std::filesystem::path folder_;
};

}  // namespace pavlune::test
