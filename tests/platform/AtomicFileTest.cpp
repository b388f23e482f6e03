// Whole-file replacement on a real temporary folder: contents, permissions, and failures that leave no trace.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/posix/AtomicFile.h"

namespace pavlune::platform::posix {
namespace {

namespace fs = std::filesystem;

// Exercises AtomicFile::write() on real files in a folder made for each test and deleted
// afterwards. A write returns nullopt on success, or a failure carrying the step's name and the
// errno value. Tests read back content and mode, and list the folder to show that no temporary
// file remains.
class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp() writes the chosen name into this buffer, so it must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/pavlune-atomic-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }

    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static mode_t modeOf(const fs::path& path) {
        struct stat info {};
        // The mask drops the file type and keeps the permission bits. A failed stat gives 0, which
        // matches none of the expected modes.
        return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
    }
    // Everything in the folder: a failed or finished write leaves no temporary file behind.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        // Directory iteration has no fixed order, so the names are sorted before comparison.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path folder;
};

TEST_F(AtomicFileTest, ANewFileIsPrivateAndAnExistingOneKeepsItsPermissions) {
    const auto file = folder / "values.json";
    ASSERT_EQ(AtomicFile::write(file, "{\"a\":1}"), std::nullopt);
    EXPECT_EQ(read(file), "{\"a\":1}");
    EXPECT_EQ(modeOf(file), 0600u);

    // 0640 differs from the 0600 given to new files, so the check below can tell a kept mode from
    // a reset one.
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    ASSERT_EQ(AtomicFile::write(file, ""), std::nullopt);
    EXPECT_EQ(read(file), "");
    EXPECT_EQ(modeOf(file), 0640u);
    EXPECT_EQ(entries(), std::vector<std::string>{"values.json"});
}

TEST_F(AtomicFileTest, AGivenModeIsApplied) {
    const auto file = folder / "pavlune.desktop";
    // The unnamed stream closes at the end of the statement, so "old" is on disk before the mode
    // changes.
    std::ofstream(file) << "old";
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    ASSERT_EQ(AtomicFile::write(file, "[Desktop Entry]\n", 0644), std::nullopt);
    EXPECT_EQ(read(file), "[Desktop Entry]\n");
    EXPECT_EQ(modeOf(file), 0644u);
}

// The rename is the last step: a target it cannot replace keeps what it held, and the temporary goes.
TEST_F(AtomicFileTest, AFailedReplacementLeavesTheTargetAndNoTemporaryFile) {
    const auto target = folder / "taken";
    // A regular file cannot be renamed over a directory, which makes the last step fail with
    // EISDIR.
    fs::create_directory(target);
    std::ofstream(target / "inside") << "kept";

    auto failure = AtomicFile::write(target, "new");
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->step, "replace the file");
    EXPECT_EQ(failure->error, EISDIR);
    EXPECT_EQ(read(target / "inside"), "kept");
    EXPECT_EQ(entries(), std::vector<std::string>{"taken"});
}

TEST_F(AtomicFileTest, AMissingFolderIsReportedAtTheFirstStep) {
    auto failure = AtomicFile::write(folder / "absent" / "values.json", "{}");
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->step, "create a temporary file");
    EXPECT_EQ(failure->error, ENOENT);
    // The missing parent folder is not created along the way.
    EXPECT_TRUE(entries().empty());
}

}  // namespace
}  // namespace pavlune::platform::posix
