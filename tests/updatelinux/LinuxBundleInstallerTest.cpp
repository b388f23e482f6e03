// Verification of unpacked bundles against a real minisign key, and a release made by scripts/release.sh.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>

#include <functional>

#include "platform/selfupdate/helper/BundleManifest.h"
#include "platform/selfupdate/LinuxBundleInstaller.h"
#include "updatelinux/UpdateFilesFixture.h"

namespace pavlune::test {
namespace {

using platform::selfupdate::helper::BundleManifest;
using platform::selfupdate::LinuxBundleInstaller;

// Holds a small unpacked bundle and a fresh release key. SetUp leaves the tree unsigned: a test
// calls sign() once the tree is as it should be, and changes made after that are what verify() has
// to notice.
class LinuxBundleInstallerTest : public ::testing::Test {
protected:
    void SetUp() override {
        key = MinisignKey::generate(folder.path, "release");
        ASSERT_TRUE(key.ok);
        writeTree();
    }
    // Can be called again to put back the contents and modes of the known files. It does not
    // remove files that were added.
    void writeTree() {
        writeText(bundle / "Info.json", R"({"CFBundleShortVersionString": "1.1"})");
        writeText(bundle / "bin/pavlune", "program", 0755);
        writeText(bundle / "share/applications/io.pavlune.Pavlune.desktop", "[Desktop Entry]\n");
        // Folders are created under the process's umask, and the manifest records their modes, so
        // they are set explicitly. The empty string stands for the bundle folder itself.
        for (const char* dir : {"", "/bin", "/share", "/share/applications"}) ::chmod((bundle.string() + dir).c_str(), 0755);
    }
    // Writes the manifest of the tree as it is now and signs it.
    void sign(const MinisignKey& with, const std::string& comment = "Pavlune 1.1") {
        auto manifest = BundleManifest::describe(bundle);
        ASSERT_TRUE(manifest) << manifest.error;
        fs::create_directories(bundle / "Signature");
        ::chmod((bundle / "Signature").c_str(), 0755);
        // The manifest has to be on disk before it is signed: minisign reads it there and writes
        // manifest.minisig beside it.
        writeText(bundle / "Signature/manifest", *manifest.value);
        // The trusted comment carries the program name and version, which verify() compares with
        // the version in Info.json.
        ASSERT_TRUE(with.sign(bundle / "Signature/manifest", comment));
        ::chmod((bundle / "Signature/manifest.minisig").c_str(), 0644);
    }

    TempFolder folder;
    MinisignKey key;
    // Initialised from `folder`, so it must stay declared after it.
    fs::path bundle = folder.path / "Pavlune.app";
};

// Shows the manifest format in full. A line holds the kind (f or d), the mode in octal, the
// SHA-256 of a file or "-" for a folder, and the path relative to the bundle. The bundle folder
// itself and the Signature folder have no line.
TEST_F(LinuxBundleInstallerTest, ASignedUnchangedBundleVerifiesWithItsVersion) {
    sign(key);
    auto version = LinuxBundleInstaller(key.publicKey, PAVLUNE_UPDATE_HELPER).verify(bundle);
    ASSERT_TRUE(version) << version.error;
    EXPECT_EQ(*version.value, "1.1");
    // Sorted by bytes: upper case before lower case.
    EXPECT_EQ(readText(bundle / "Signature/manifest"),
              "f 0644 " + *BundleManifest::sha256(bundle / "Info.json").value + " Info.json\n" +
              "d 0755 - bin\n"
              "f 0755 " + *BundleManifest::sha256(bundle / "bin/pavlune").value + " bin/pavlune\n" +
              "d 0755 - share\n"
              "d 0755 - share/applications\n"
              "f 0644 " + *BundleManifest::sha256(bundle / "share/applications/io.pavlune.Pavlune.desktop").value +
              " share/applications/io.pavlune.Pavlune.desktop\n");
}

struct VerifyCase {
    const char* name;
    // Runs after the bundle was signed with the release key (`other` is another key).
    std::function<void(const fs::path& bundle, const MinisignKey& other)> change;
    // Searched for anywhere in the message, so a row needs just the part that tells its failure
    // from the others.
    const char* error;
};

TEST_F(LinuxBundleInstallerTest, EveryDepartureFromTheSignedTreeIsRefused) {
    // An added bin/extra sorts before bin/pavlune, so the first difference is met where the signed
    // line is the program's "f 0755", the same text as for the changed program. The removed
    // desktop file has the last line of the manifest, so nothing is left to compare it with and it
    // is reported as missing. The edited manifest also names a folder that does not exist, yet the
    // signature is what gets reported, so it is checked before the tree.
    const VerifyCase cases[] = {
        {"unsigned", [](const fs::path& b, const MinisignKey&) { fs::remove_all(b / "Signature"); },
         "the package has no signed manifest"},
        {"signed with another key",
         [](const fs::path& b, const MinisignKey& other) { other.sign(b / "Signature/manifest", "Pavlune 1.1"); },
         "signed with another key"},
        {"file changed after signing", [](const fs::path& b, const MinisignKey&) { writeText(b / "bin/pavlune", "evil", 0755); },
         "differs from its manifest: signed \"f 0755"},
        {"extra file", [](const fs::path& b, const MinisignKey&) { writeText(b / "bin/extra", "x"); },
         "differs from its manifest: signed \"f 0755"},
        {"file missing", [](const fs::path& b, const MinisignKey&) { fs::remove(b / "share/applications/io.pavlune.Pavlune.desktop"); },
         "missing from the package: f 0644"},
        {"mode changed", [](const fs::path& b, const MinisignKey&) { ::chmod((b / "Info.json").c_str(), 0755); },
         "signed \"f 0644"},
        {"symlink added", [](const fs::path& b, const MinisignKey&) { fs::create_symlink("/etc/passwd", b / "share/link"); },
         "share/link is a symbolic link"},
        {"extra file beside the signature",
         [](const fs::path& b, const MinisignKey&) { writeText(b / "Signature/notes", "x"); }, "more in its Signature folder"},
        {"manifest edited",
         [](const fs::path& b, const MinisignKey&) { writeText(b / "Signature/manifest", readText(b / "Signature/manifest") + "d 0755 - x\n"); },
         "the signature does not match the signed file"},
    };
    const MinisignKey other = MinisignKey::generate(folder.path, "other");
    ASSERT_TRUE(other.ok);
    for (const auto& c : cases) {
        // Each row starts from a correctly signed tree. Removing the folder drops the previous
        // row's manifest, signature and added notes; writeTree() then restores contents and modes,
        // and sign() must come last so that it describes the restored tree.
        fs::remove_all(bundle / "Signature");
        writeTree();
        sign(key);
        c.change(bundle, other);
        auto result = LinuxBundleInstaller(key.publicKey, PAVLUNE_UPDATE_HELPER).verify(bundle);
        // EXPECT rather than ASSERT, so that one failing row neither skips the cleanup below nor
        // hides the remaining rows.
        EXPECT_FALSE(result) << c.name;
        EXPECT_NE(result.error.find(c.error), std::string::npos) << c.name << ": " << result.error;
        // writeTree() would leave these two additions in place, and the next sign() would make
        // them part of its manifest. Given a link, remove_all deletes the link and not its target,
        // and both calls accept a path that does not exist.
        fs::remove_all(bundle / "share/link");
        fs::remove(bundle / "bin/extra");
    }
}

TEST_F(LinuxBundleInstallerTest, ASignatureForAnotherVersionOrABuildWithoutAKeyIsRefused) {
    // The key and the signature are right here. Only the comment's version, 1.0, disagrees with
    // the 1.1 in Info.json.
    sign(key, "Pavlune 1.0");
    auto result = LinuxBundleInstaller(key.publicKey, PAVLUNE_UPDATE_HELPER).verify(bundle);
    EXPECT_EQ(result.error, "the signature is for \"Pavlune 1.0\", not Pavlune 1.1");
    // Signed again with the default comment, which removes the version mismatch before the second
    // check.
    sign(key);
    EXPECT_EQ(LinuxBundleInstaller("", PAVLUNE_UPDATE_HELPER).verify(bundle).error, "this build trusts no release key");
}

TEST_F(LinuxBundleInstallerTest, WorkingFolderIsPrivateAndBesideTheBundle) {
    LinuxBundleInstaller installer("", PAVLUNE_UPDATE_HELPER);
    auto made = installer.makeWorkingFolder(bundle);
    ASSERT_TRUE(made) << made.error;
    EXPECT_EQ(fs::path(*made.value).parent_path(), folder.path);
    struct stat info {};
    ASSERT_EQ(::stat(made.value->c_str(), &info), 0);
    // The mask drops the file type but keeps the set-id and sticky bits, so the mode must be
    // exactly 0700.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    installer.removeAll(*made.value);
    EXPECT_FALSE(fs::exists(*made.value));
}

TEST_F(LinuxBundleInstallerTest, LeftoversOfInterruptedUpdatesAreRemovedByAgeAndOwner) {
    LinuxBundleInstaller installer("", PAVLUNE_UPDATE_HELPER);
    // Makes a folder with one file in it and dates it back by `age`. The order matters: creating
    // the file updates the folder's modification time, so the times are set last.
    auto make = [&](const std::string& name, std::chrono::hours age) {
        const fs::path path = folder.path / name;
        writeText(path / "Pavlune.zip", "partial download");
        const auto then = std::chrono::system_clock::now() - age;
        const struct timespec times[2] = {{std::chrono::system_clock::to_time_t(then), 0},
                                          {std::chrono::system_clock::to_time_t(then), 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
        return path;
    };
    const fs::path stale = make(".pavlune-update-aB3dE9", std::chrono::hours(3));
    // The name has the same shape as the stale one and the owner is the same, so its age alone
    // keeps it, as an update still running would need.
    const fs::path running = make(".pavlune-update-Xy7Zq1", std::chrono::hours(0));
    const fs::path foreign = make(".pavlune-update-Fo4Re1", std::chrono::hours(3));
    // Changing the owner takes root or CAP_CHOWN, so the test stops here when run without them.
    ASSERT_EQ(::lchown(foreign.c_str(), 65534, 65534), 0);
    // Old and owned by the same user, but its suffix has five characters where the removed
    // folder's has six, so it does not match the pattern.
    make(".pavlune-update-notes", std::chrono::hours(3));
    // A link of that shape to a folder of the user's stays, and so does what it points at.
    const fs::path precious = make("precious", std::chrono::hours(3));
    fs::create_directory_symlink(precious, folder.path / ".pavlune-update-Li9Nk2");

    // The return value counts the removed folders, here just the stale one.
    EXPECT_EQ(installer.removeLeftovers(bundle), 1);
    EXPECT_FALSE(fs::exists(stale));
    for (const auto& kept : {running, foreign, folder.path / ".pavlune-update-notes", precious / "Pavlune.zip",
                             bundle / "bin/pavlune"}) {
        EXPECT_TRUE(fs::exists(kept)) << kept;
    }
    EXPECT_TRUE(fs::is_symlink(folder.path / ".pavlune-update-Li9Nk2"));
}

// The release script and the installer agree on every byte: what release.sh makes, the installer accepts.
TEST_F(LinuxBundleInstallerTest, AReleaseMadeByTheScriptUnpacksAndVerifies) {
    const fs::path build = folder.path / "build";
    writeText(folder.path / "program", "#!/bin/sh\nexit 0\n", 0755);
    // Bundled beside it.
    writeText(folder.path / "pavlune-update-helper", "#!/bin/sh\nexit 0\n", 0755);
    writeText(folder.path / "pavlune-switch", "#!/bin/sh\nexit 0\n", 0755);
    // shell() changes into the temporary folder first, so the relative "build" here and "out"
    // below land there. CMake is given a ready program, and its version 2.5 is what the tag, the
    // archive name and verify() must show further down.
    ASSERT_EQ(shell("cmake -S '" PAVLUNE_SOURCE_DIR "' -B build -G Ninja -DPAVLUNE_PREBUILT_PROGRAM=" +
                        (folder.path / "program").string() + " -DPAVLUNE_VERSION=2.5 >/dev/null",
                    folder.path),
              0);
    // The assignment before the command sets the variable for the script alone. The script signs
    // with the secret half of the key whose public half the installer gets below.
    ASSERT_EQ(shell("RELEASE_BASE_URL=http://127.0.0.1:1/r '" PAVLUNE_SOURCE_DIR "/scripts/release.sh' build '" +
                        key.secretKey.string() + "' out >/dev/null",
                    folder.path),
              0);
    const std::string latest = readText(folder.path / "out/latest.json");
    EXPECT_NE(latest.find("\"tag_name\": \"v2.5\""), std::string::npos) << latest;
    EXPECT_NE(latest.find("\"browser_download_url\": \"http://127.0.0.1:1/r/Pavlune-2.5.zip\""), std::string::npos);

    LinuxBundleInstaller installer(key.publicKey, PAVLUNE_UPDATE_HELPER);
    auto error = installer.extract(folder.path / "out/Pavlune-2.5.zip", folder.path / "extracted");
    // extract() returns an error or nothing, so a set value means failure, the reverse of the
    // result verify() returns.
    ASSERT_FALSE(error) << *error;
    auto found = installer.findAppBundle(folder.path / "extracted");
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, (folder.path / "extracted/Pavlune.app").string());
    auto version = installer.verify(*found);
    ASSERT_TRUE(version) << version.error;
    EXPECT_EQ(*version.value, "2.5");
    // This program was not named to CMake. It was only placed beside the prebuilt one, and must
    // still end up in the bundle.
    EXPECT_TRUE(fs::exists(folder.path / "extracted/Pavlune.app/bin/pavlune-switch"));
    EXPECT_TRUE(fs::exists(folder.path / "extracted/Pavlune.app/share/applications/io.pavlune.Pavlune.desktop"));
    EXPECT_TRUE(fs::exists(folder.path / "extracted/Pavlune.app/share/icons/hicolor/scalable/apps/io.pavlune.Pavlune.svg"));
}

}  // namespace
}  // namespace pavlune::test
