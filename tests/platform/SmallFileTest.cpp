// The small-file reader: what it accepts, what it refuses, and that a FIFO or device never blocks it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/SmallFile.h"
#include "support/TestFifo.h"

namespace fs = std::filesystem;

namespace pavlune::platform {
namespace {

using Problem = SmallFile::Problem;

// Gives each test its own directory and checks what SmallFile accepts, refuses and reports.
// SetUp() clears and creates the directory, write() fills it and TearDown() removes it. Tests then
// read by path and compare the problem, the bytes and the stat data. FIFOs and devices are
// included because a careless read of them would block or never end.
class SmallFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs that run at the same time apart. An id can come round
        // again, so leftovers under the same name are removed first.
        root = fs::temp_directory_path() / ("pavlune-smallfile-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path write(const std::string& name, const std::string& bytes) {
        // The stream is a temporary and closes here, so the file is complete when its path is
        // returned. Binary mode keeps the bytes unchanged.
        std::ofstream(root / name, std::ios::binary) << bytes;
        return root / name;
    }
    fs::path root;
};

TEST_F(SmallFileTest, ReadsRegularFilesWithinTheCapAndRefusesEverythingElse) {
    write("eight", "12345678");
    write("empty", "");
    fs::create_directories(root / "folder");
    test::TestFifo fifo(root / "fifo");
    ASSERT_TRUE(fifo.isCreated());
    fs::create_symlink(root / "eight", root / "link-to-file");
    fs::create_symlink(root / "fifo", root / "link-to-fifo");

    struct Case {
        std::string path;
        std::size_t limit;
        std::optional<Problem> problem;
        std::string bytes;
    };
    // The limit is inclusive: eight bytes pass with a limit of 8 and fail with 7, and then no
    // partial bytes are returned. Links are judged by their target. A path that goes through a
    // regular file counts as missing, just like an absent one.
    const Case cases[] = {
        {(root / "eight").string(), 8, std::nullopt, "12345678"},
        {(root / "eight").string(), 7, Problem::tooLarge, ""},
        {(root / "empty").string(), 0, std::nullopt, ""},
        {(root / "link-to-file").string(), 64, std::nullopt, "12345678"},
        {(root / "folder").string(), 64, Problem::notRegularFile, ""},
        {(root / "fifo").string(), 64, Problem::notRegularFile, ""},
        {(root / "link-to-fifo").string(), 64, Problem::notRegularFile, ""},
        {"/dev/zero", 64, Problem::notRegularFile, ""},
        {"/dev/null", 64, Problem::notRegularFile, ""},
        {(root / "absent").string(), 64, Problem::missing, ""},
        {(root / "eight" / "below-a-file").string(), 64, Problem::missing, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::optional<SmallFile> read;
        // Nobody writes to the FIFO, so a plain blocking open would wait forever. Each read
        // therefore runs under the helper, which fails the test if the call does not return by
        // itself.
        ASSERT_TRUE(fifo.returnsWithoutWriter([&] { read = SmallFile::read(c.path, c.limit); }));
        EXPECT_EQ(read->problem(), c.problem);
        EXPECT_EQ(read->bytes(), c.bytes);
        EXPECT_EQ(read->ok(), !c.problem);
    }
}

TEST_F(SmallFileTest, ProblemsReadAsShortReasons) {
    // One byte more than 2 MiB, 2097153 in all, is the smallest size that the first limit refuses.
    write("big", std::string(2 * 1024 * 1024 + 1, 'x'));
    EXPECT_EQ(SmallFile::read((root / "big").string(), 2 * 1024 * 1024).problemText(), "larger than 2 MiB");
    // The text names the limit and not the file's size. This limit is no whole number of MiB, so
    // it is given in bytes.
    EXPECT_EQ(SmallFile::read((root / "big").string(), 1000).problemText(), "larger than 1000 bytes");
    EXPECT_EQ(SmallFile::read("/dev/zero", 10).problemText(), "not a regular file");
    auto missing = SmallFile::read((root / "absent").string(), 10);
    EXPECT_EQ(missing.error(), ENOENT);
    EXPECT_EQ(missing.problemText(), "No such file or directory");
    // There was nothing to stat, so the status is empty. For the folder below it is filled in,
    // although the read is refused as well.
    EXPECT_FALSE(missing.status());
    auto folder = SmallFile::read(root.string(), 10);
    ASSERT_TRUE(folder.status()) << "what stat said stays available to callers that track the file";
    EXPECT_TRUE(S_ISDIR(folder.status()->st_mode));
}

TEST_F(SmallFileTest, PrefixReadsTheHeadOfAFileOfAnySize) {
    write("long", std::string(100000, 'a') + "tail");
    write("short", "abc");
    // The file has 100004 bytes, but here the number is the amount to read and not a cap, so the
    // size is no problem.
    EXPECT_EQ(SmallFile::readPrefix((root / "long").string(), 5).bytes(), "aaaaa");
    // A file shorter than the requested prefix gives all it has, without an error.
    EXPECT_EQ(SmallFile::readPrefix((root / "short").string(), 512).bytes(), "abc");
    EXPECT_EQ(SmallFile::readPrefix("/dev/zero", 512).problem(), Problem::notRegularFile);
}

}  // namespace
}  // namespace pavlune::platform
