// Settings reads and writes over the JSON file domain, the path the running program takes.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/Services.h"
#include "platform/posix/JsonFilePreferencesStore.h"
#include "settings/Settings.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> mruKeys(int count) {
    std::vector<std::string> keys;
    for (int i = 0; i < count; ++i) keys.push_back("org.example.Application" + std::to_string(i) + ":Application");
    return keys;
}

// A configuration folder holding a typical preferences file, removed afterwards.
class PreferencesFolder {
public:
    PreferencesFolder() {
        char pattern[] = "/tmp/pavlune-bench-XXXXXX";
        root_ = ::mkdtemp(pattern);
        // No main bundle installed: the settings skip the legacy migration.
        pavlune::platform::installServices({});
        store = std::make_shared<pavlune::platform::posix::JsonFilePreferencesStore>(root_ / "pavlune", "io.pavlune.Bench");
        settings = std::make_unique<pavlune::Settings>(store->standard());
        settings->setIconSize(72.0);
        settings->setMaxColumns(7);
        settings->setShowNumberShortcuts(true);
        settings->setHiddenApps(mruKeys(5));
        settings->setAppMruOrder(mruKeys(40));
    }
    ~PreferencesFolder() {
        settings.reset();
        store.reset();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    std::shared_ptr<pavlune::platform::posix::JsonFilePreferencesStore> store;
    std::unique_ptr<pavlune::Settings> settings;

private:
    fs::path root_;
};

// The key handler reads this on every key press: one stat, no parse, while the file is unchanged.
void BM_JsonFileReadShowNumberShortcuts(benchmark::State& state) {
    PreferencesFolder folder;
    for (auto _ : state) benchmark::DoNotOptimize(folder.settings->showNumberShortcuts());
}
BENCHMARK(BM_JsonFileReadShowNumberShortcuts);

// Every activation rewrites the order: lock, re-read check, temporary file, fsync, rename.
void BM_JsonFileWriteAppMruOrder(benchmark::State& state) {
    PreferencesFolder folder;
    auto first = mruKeys(40);
    auto second = first;
    std::rotate(second.begin(), second.begin() + 1, second.end());
    bool flip = false;
    for (auto _ : state) {
        folder.settings->setAppMruOrder(flip ? first : second);
        flip = !flip;
    }
}
BENCHMARK(BM_JsonFileWriteAppMruOrder)->Unit(benchmark::kMicrosecond);

}  // namespace
