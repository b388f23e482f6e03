// An update package unpacked into a scratch folder: whatever it holds, nothing may appear or change outside the
// destination, however the unpacking ends.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>

#include "FuzzInput.h"
#include "platform/selfupdate/helper/ZipExtractor.h"

using namespace pavlune;
namespace fs = std::filesystem;

namespace {

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto folder = fuzz::scratch("zip");
    // The process runs from a "home" with a private folder, as an installed switcher does.
    const auto home = folder / "home";
    fs::create_directories(home / ".ssh");
    ::chmod((home / ".ssh").c_str(), 0700);
    fuzz::writeFile(folder / "package.zip", std::string_view(reinterpret_cast<const char*>(data), size));
    const auto before = fs::current_path();
    fs::current_path(home);
    platform::selfupdate::helper::ZipExtractor::Limits limits;
    limits.maxTotalBytes = 8 << 20;
    (void)platform::selfupdate::helper::ZipExtractor::extract((folder / "package.zip").string(), (folder / "extracted").string(),
                                                  limits);
    fs::current_path(before);
    if (modeOf(home / ".ssh") != (S_IFDIR | 0700)) __builtin_trap();
    for (const auto& entry : fs::directory_iterator(folder)) {
        const auto name = entry.path().filename();
        if (name != "home" && name != "package.zip" && name != "extracted") __builtin_trap();
    }
    for (const auto& entry : fs::directory_iterator(home)) {
        if (entry.path().filename() != ".ssh") __builtin_trap();
    }
    return 0;
}
