// The bundle found from the executable's place, and its identity from Info.json or the build settings.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "BuildConfig.h"
#include "platform/posix/LinuxMainBundle.h"

namespace pavlune::platform {
namespace {

using posix::LinuxMainBundle;

namespace fs = std::filesystem;

// Builds a throwaway Pavlune.app under /tmp and checks what LinuxMainBundle derives from an
// executable path inside or outside it. The constructor makes the directories, writeInfo()
// replaces Info.json and the destructor removes the whole tree. No executable is created, since
// the path alone determines the bundle. Info.json has to be written before the object is asked for
// its identity, because later changes are not seen.
class LinuxMainBundleTest : public ::testing::Test {
protected:
    LinuxMainBundleTest() {
        // mkdtemp() replaces the X characters in place, so the pattern must be a writable array
        // and not a string literal.
        char pattern[] = "/tmp/pavlune-bundle-XXXXXX";
        root = ::mkdtemp(pattern);
        bundle = root / "Pavlune.app";
        fs::create_directories(bundle / "bin");
    }
    ~LinuxMainBundleTest() override {
        std::error_code ec;
        // The error_code overload reports a failure without throwing, which matters inside a
        // destructor.
        fs::remove_all(root, ec);
    }
    // The temporary stream closes at the end of the statement, so the contents are on file before
    // the next line reads them.
    void writeInfo(const std::string& contents) { std::ofstream(bundle / "Info.json") << contents; }

    fs::path root;
    fs::path bundle;
};

TEST_F(LinuxMainBundleTest, BundleIsTheExecutablesGrandparentAndInfoNamesIt) {
    writeInfo(R"({"CFBundleIdentifier": "io.pavlune.Dev", "CFBundleShortVersionString": "2.0.1"})");
    LinuxMainBundle main(bundle / "bin" / "pavlune");
    EXPECT_EQ(main.path(), bundle.string());
    EXPECT_TRUE(main.isAppBundle());
    EXPECT_EQ(main.bundleIdentifier(), "io.pavlune.Dev");
    EXPECT_EQ(main.shortVersion(), "2.0.1");

    // Read once: a bundle swapped in later does not change who this process is.
    writeInfo(R"({"CFBundleIdentifier": "io.pavlune.Other", "CFBundleShortVersionString": "9.0"})");
    EXPECT_EQ(main.shortVersion(), "2.0.1");
}

TEST_F(LinuxMainBundleTest, MissingOrMalformedInfoFallsBackToTheBuildIdentifierAndNoVersion) {
    struct Case {
        const char* name;
        std::optional<std::string> info;
        std::string identifier;
        std::optional<std::string> version;  // nothing: the update check reads it as "0.0"
    };
    // Each key falls back on its own. In the last row the empty identifier gives way to the
    // build's value, while version 3.1 is still used.
    const Case cases[] = {
        {"absent", std::nullopt, build::bundleIdentifier, std::nullopt},
        {"not JSON", "CFBundleIdentifier=x", build::bundleIdentifier, std::nullopt},
        {"truncated", R"({"CFBundleIdentifier": "io.pav)", build::bundleIdentifier, std::nullopt},
        {"top-level array", R"(["io.pavlune.X"])", build::bundleIdentifier, std::nullopt},
        {"wrong types", R"({"CFBundleIdentifier": 7, "CFBundleShortVersionString": ["1"]})", build::bundleIdentifier,
         std::nullopt},
        {"empty identifier, version only", R"({"CFBundleIdentifier": "", "CFBundleShortVersionString": "3.1"})",
         build::bundleIdentifier, "3.1"},
    };
    for (const auto& c : cases) {
        // Clears the previous row's file so that the absent row really has none. Removing a file
        // that does not exist is no error here.
        fs::remove(bundle / "Info.json");
        if (c.info) writeInfo(*c.info);
        LinuxMainBundle main(bundle / "bin" / "pavlune");
        EXPECT_EQ(main.bundleIdentifier(), c.identifier) << c.name;
        EXPECT_EQ(main.shortVersion(), c.version) << c.name;
    }
}

TEST_F(LinuxMainBundleTest, ExecutableOutsideABundleIsNotAnAppBundle) {
    fs::create_directories(root / "build" / "src");
    LinuxMainBundle main(root / "build" / "src" / "pavlune");
    // The path is still the grandparent, so build/src/pavlune gives build. Only isAppBundle()
    // tells this apart from a real bundle.
    EXPECT_EQ(main.path(), (root / "build").string());
    EXPECT_FALSE(main.isAppBundle());
    EXPECT_EQ(main.bundleIdentifier(), build::bundleIdentifier);
}

TEST(LinuxMainBundle, RunningProcessFindsItsOwnExecutable) {
    LinuxMainBundle main;
    // Without an argument the path comes from the running process, so it is compared with the
    // kernel's own link to the executable.
    EXPECT_EQ(main.path(), fs::read_symlink("/proc/self/exe").parent_path().parent_path().string());
}

}  // namespace
}  // namespace pavlune::platform
