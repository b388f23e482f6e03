// Unpacking packages written by Python's zipfile: a plain bundle, and every kind of entry that must be refused.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/selfupdate/helper/ZipExtractor.h"
#include "updatelinux/UpdateFilesFixture.h"

namespace pavlune::test {
namespace {

using platform::selfupdate::helper::ZipExtractor;

// Writes `package.zip` in `folder` from Python statements that add to the open archive `z`.
bool makeZip(const fs::path& folder, const std::string& statements) {
    // The statements are pasted into the body of the with block, so they need four spaces of
    // indentation; a line without any runs after the archive has been closed. Zip keeps the Unix
    // mode in the upper 16 bits of the external attributes, hence the shift: 0o100700 is a regular
    // file with mode 0700.
    const std::string script = "import zipfile, stat\n"
                               "def entry(name, mode):\n"
                               "    info = zipfile.ZipInfo(name)\n"
                               "    info.external_attr = mode << 16\n"
                               "    info.compress_type = zipfile.ZIP_DEFLATED\n"
                               "    return info\n"
                               "with zipfile.ZipFile('package.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n" +
                               statements;
    writeText(folder / "make.py", script);
    return shell("python3 make.py", folder) == 0;
}

mode_t modeOf(const fs::path& path) {
    // Zeroed first, so a path that does not exist gives mode 0, which no test expects. lstat is
    // used so that a link would be looked at itself, not its target.
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

class ZipExtractorTest : public ::testing::Test {
protected:
    fs::path package() const { return folder.path / "package.zip"; }
    fs::path destination() const { return folder.path / "extracted"; }
    TempFolder folder;
};

TEST_F(ZipExtractorTest, PlainBundleUnpacksWithNormalisedModes) {
    ASSERT_TRUE(makeZip(folder.path,
                        "    z.writestr(entry('Pavlune.app/', 0o40700), '')\n"
                        "    z.writestr(entry('Pavlune.app/bin/pavlune', 0o100700), 'program')\n"
                        "    z.writestr(entry('Pavlune.app/Info.json', 0o100666), '{}')\n"
                        "    z.writestr(entry('Pavlune.app/share/icons/a.svg', 0o104755), '<svg/>')\n"));
    ::umask(077);
    // Under umask 077 a folder created with 0755 would end up 0700, so the modes below have to be
    // set explicitly. The umask belongs to the whole process and is changed back before the first
    // ASSERT can return.
    auto error = ZipExtractor::extract(package(), destination());
    ::umask(022);
    ASSERT_FALSE(error) << *error;
    const fs::path app = destination() / "Pavlune.app";
    EXPECT_EQ(readText(app / "bin/pavlune"), "program");
    // The destination itself stays private while the bundle inside gets ordinary modes: 0700 and
    // 04755 files become 0755, and a 0666 file becomes 0644.
    EXPECT_EQ(modeOf(destination()), 0700u);
    EXPECT_EQ(modeOf(app), 0755u);
    EXPECT_EQ(modeOf(app / "bin"), 0755u) << "a folder made on the way keeps the umask";
    EXPECT_EQ(modeOf(app / "share/icons"), 0755u);
    EXPECT_EQ(modeOf(app / "bin/pavlune"), 0755u);
    EXPECT_EQ(modeOf(app / "Info.json"), 0644u);
    EXPECT_EQ(modeOf(app / "share/icons/a.svg"), 0755u) << "set-user-id must not survive";
}

struct HostileCase {
    const char* name;
    const char* statements;
    const char* error;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// HostileCase. Failures then show the case's name instead of its raw bytes.
void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

class HostileZipTest : public ZipExtractorTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileZipTest, IsRefusedAndWritesNothingOutside) {
    ASSERT_TRUE(makeZip(folder.path, GetParam().statements));
    auto error = ZipExtractor::extract(package(), destination());
    ASSERT_TRUE(error);
    EXPECT_NE(error->find(GetParam().error), std::string::npos) << *error;
    // From the destination, "Pavlune.app/../../evil" climbs out of both folders and would land
    // here, beside "extracted".
    EXPECT_FALSE(fs::exists(folder.path / "evil"));
    EXPECT_FALSE(fs::exists("/tmp/pavlune-update-test-evil"));
}

// The bomb holds 64 << 20, or 67108864, zero bytes, which deflate to roughly a thousandth of that.
// In the last case the unindented line runs after the archive is closed and overwrites it with
// HTML. The lambda turns the names into test names, so they must be alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Entries, HostileZipTest,
    ::testing::Values(
        HostileCase{"symlinkOutside",
                    "    z.writestr(entry('Pavlune.app/', 0o40755), '')\n"
                    "    z.writestr(entry('Pavlune.app/link', 0o120777), '/etc/passwd')\n",
                    "is a symbolic link"},
        HostileCase{"dotDot", "    z.writestr(entry('Pavlune.app/../../evil', 0o100644), 'x')\n", "leaves the folder"},
        HostileCase{"absolute", "    z.writestr(entry('/tmp/pavlune-update-test-evil', 0o100644), 'x')\n",
                    "absolute entry"},
        HostileCase{"zipBomb", "    z.writestr(entry('Pavlune.app/zeros', 0o100644), bytes(64 << 20))\n",
                    "times its size"},
        HostileCase{"notAZip", "    pass\nopen('package.zip', 'w').write('<html>Not Found</html>')\n",
                    "not a zip archive"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ZipExtractorTest, ARefusedPackageLeavesTheWorkingDirectoryAlone) {
    // Started from the home folder, an unsigned package named ".ssh/" and then "../x": the refusal must not
    // leave a folder mode to be applied relative to wherever the process happens to be.
    const fs::path home = folder.path / "home";
    fs::create_directories(home / ".ssh");
    ::chmod((home / ".ssh").c_str(), 0700);
    // The order of the entries matters: the folder is accepted first, so its mode is already due
    // to be applied when the second entry is refused.
    ASSERT_TRUE(makeZip(folder.path,
                        "    z.writestr(entry('.ssh/', 0o40755), '')\n"
                        "    z.writestr(entry('../x', 0o100644), 'x')\n"));
    const fs::path before = fs::current_path();
    fs::current_path(home);
    auto error = ZipExtractor::extract(package(), destination());
    // The working directory is shared by the whole process, so it is restored before any assertion
    // can leave the test.
    fs::current_path(before);
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("leaves the folder"), std::string::npos) << *error;
    // The archive asks for 0755, so a mode applied relative to the working directory would show
    // here. The next check expects that mode inside the destination, even though the package was
    // refused.
    EXPECT_EQ(modeOf(home / ".ssh"), 0700u);
    EXPECT_EQ(modeOf(destination() / ".ssh"), 0755u);
    EXPECT_FALSE(fs::exists(folder.path / "x"));
}

TEST_F(ZipExtractorTest, EntryCountAndTotalSizeAreLimited) {
    // Ten entries of 1000 bytes each: over the limit of 5 entries first, and with 10000 bytes in
    // total over the limit of 5000 afterwards.
    ASSERT_TRUE(makeZip(folder.path, "    for i in range(10): z.writestr(entry('f%d' % i, 0o100644), 'x' * 1000)\n"));
    ZipExtractor::Limits fewEntries;
    fewEntries.maxEntries = 5;
    auto error = ZipExtractor::extract(package(), destination(), fewEntries);
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, "more than 5 entries");

    ZipExtractor::Limits fewBytes;
    fewBytes.maxTotalBytes = 5000;
    // Clears whatever the refused first attempt left behind, so the second starts without a
    // destination folder.
    fs::remove_all(destination());
    error = ZipExtractor::extract(package(), destination(), fewBytes);
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, "unpacks to more than 5000 bytes");
}

}  // namespace
}  // namespace pavlune::test
