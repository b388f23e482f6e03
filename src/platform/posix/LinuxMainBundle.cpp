// Locates the bundle from the executable once and reads its identity from Info.json.
#include "platform/posix/LinuxMainBundle.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/BoundedJson.h"
#include "BuildConfig.h"

namespace pavlune::platform::posix {

namespace {

// Info.json is a few lines; anything much larger is not one.
constexpr std::streamsize maxInfoSize = 1024 * 1024;

std::filesystem::path currentExecutable() {
    std::error_code ec;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : executable;
}

nlohmann::json readInfo(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return nullptr;
    std::string text;
    text.resize(static_cast<std::size_t>(maxInfoSize) + 1);
    in.read(text.data(), maxInfoSize + 1);
    if (in.gcount() > maxInfoSize) return nullptr;
    text.resize(static_cast<std::size_t>(in.gcount()));
    auto info = BoundedJson::parse(text);
    return info && info->is_object() ? std::move(*info) : nlohmann::json(nullptr);
}

std::optional<std::string> nonEmptyString(const nlohmann::json& info, const char* key) {
    if (info.is_object()) {
        auto it = info.find(key);
        if (it != info.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
            return it->get<std::string>();
    }
    return std::nullopt;
}

}  // namespace

LinuxMainBundle::LinuxMainBundle() : LinuxMainBundle(currentExecutable()) {}

// Read once: after a self-update swaps the bundle, this process still is the version it started as.
LinuxMainBundle::LinuxMainBundle(const std::filesystem::path& executable) {
    if (executable.empty()) {
        identifier_ = build::bundleIdentifier;
        return;
    }
    const auto bundle = executable.parent_path().parent_path();
    path_ = bundle.string();
    auto info = readInfo(bundle / "Info.json");
    // The package's files: the program in <prefix>/bin, its Info.json with the shared data.
    if (info.is_null() && bundle.extension() != ".app") {
        info = readInfo(bundle / packageInfo);
        systemPackage_ = !info.is_null();
    }
    identifier_ = nonEmptyString(info, "CFBundleIdentifier").value_or(build::bundleIdentifier);
    // The version is the installed bundle's only: a build run from its folder has none.
    version_ = nonEmptyString(info, "CFBundleShortVersionString");
}

}  // namespace pavlune::platform::posix
