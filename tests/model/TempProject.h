// A throwaway project folder on disk, removed when the test ends.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace pavlune::test {

class TempProject {
public:
    // Where a project-local Electron executable lives on Linux.
    static constexpr const char* linuxMarker = "/node_modules/electron/dist/electron";

    TempProject() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/pavlune-project-XXXXXX";
        if (char* made = ::mkdtemp(pattern.data())) root_ = made;
    }
    ~TempProject() {
        std::error_code ignored;
        if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
    }
    TempProject(const TempProject&) = delete;
    TempProject& operator=(const TempProject&) = delete;

    const std::string& root() const { return root_; }
    std::string bundlePath() const { return root_ + linuxMarker; }

    void write(const std::string& relative, const std::string& content) const {
        const auto path = std::filesystem::path(root_) / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }
    // A file the image loader accepts.
    void writePng(const std::string& relative) const { write(relative, std::string("\x89PNG\r\n\x1a\n", 8) + "data"); }
    // A file that exists but is no image.
    void writeJunk(const std::string& relative) const { write(relative, "not an image"); }

private:
    std::string root_;
};

}  // namespace pavlune::test
