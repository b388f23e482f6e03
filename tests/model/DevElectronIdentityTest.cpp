// Name and icon of a development Electron project, read from real project folders.
#include "model/DevElectronIdentity.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "model/TempProject.h"
#include "support/SimFixture.h"

namespace pavlune {
namespace {

// Writes package.json and image files into a temporary project, resolves the project's path and
// compares the name and icon that come back. The helpers turn absolute icon descriptions and image
// requests into paths relative to the project, so the tables can state them literally. The
// simulated workspace records which image files were asked for, which lets the icon cases check
// the order of the search as well as its result. Further cases cover malformed and unreadable
// manifests and how the marker in the path determines the project folder.
class DevElectronIdentityTest : public test::SimFixture {
protected:
    DevElectronIdentity::Identity resolve(const std::string& bundlePath,
                                          const std::string& marker = test::TempProject::linuxMarker) {
        return DevElectronIdentity::resolveDevElectronInfo(bundlePath, marker, *desktop.workspace);
    }
    // The icon's file relative to the project, or "" for none.
    static std::string iconFile(const DevElectronIdentity::Identity& identity, const test::TempProject& project) {
        if (!identity.icon) return "";
        const std::string prefix = "file:" + project.root() + "/";
        const auto description = identity.icon->description();
        // An icon from elsewhere keeps its full description behind a "?", so it matches no
        // expected path and the failure shows what was loaded. With the project at /tmp/p,
        // "file:/tmp/p/build/icon.png" becomes "build/icon.png".
        return description.rfind(prefix, 0) == 0 ? description.substr(prefix.size()) : "?" + description;
    }
    // Image paths tried, relative to the project.
    std::vector<std::string> tried(const test::TempProject& project) {
        std::vector<std::string> out;
        // The extra 1 drops the slash after the root. A declared icon of "/abs.png" is therefore
        // expected back with its own leading slash, the second of two in the requested path.
        for (const auto& path : desktop.workspace->imageFileRequests) out.push_back(path.substr(project.root().size() + 1));
        return out;
    }

    test::TempProject project;
};

TEST_F(DevElectronIdentityTest, NameComesFromBuildThenTopLevelProductNameThenName) {
    struct Case {
        const char* manifest;
        std::optional<std::string> name;
    };
    // An empty string counts as a declared name and comes back as "", unlike a null or absent
    // value, which gives no name at all.
    const Case cases[] = {
        {R"({"build": {"productName": "A"}, "productName": "B", "name": "C"})", "A"},
        {R"({"build": {}, "productName": "B", "name": "C"})", "B"},
        {R"({"name": "C"})", "C"},
        {R"({"productName": ""})", ""},
        // Values of the wrong type are passed over.
        {R"({"build": {"productName": 5}, "productName": ["B"], "name": "C"})", "C"},
        {R"({"build": "A", "productName": "B"})", "B"},
        {R"({"name": null})", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.manifest);
        project.write("package.json", c.manifest);
        EXPECT_EQ(resolve(project.bundlePath()).name, c.name);
    }
}

TEST_F(DevElectronIdentityTest, IconRulesAndExtensionFallbacks) {
    struct Case {
        const char* label;
        const char* build;
        std::vector<std::string> pngs;   // files that load
        std::vector<std::string> junk;   // files that exist but are no image
        std::string icon;
        std::vector<std::string> tried;
    };
    // A string under mac.icon settles the matter even when its file is missing; any other type
    // there lets build.icon take over. Only a path without an extension gets suffixes added:
    // "build/icon" is tried as is, then with .icns, then with .png, stopping at the first that
    // loads. The decoy build/icon.ico.png would be picked up if a suffix were also added to
    // "build/icon.ico".
    const Case cases[] = {
        {"mac icon wins", R"({"mac": {"icon": "build/icon.icns"}, "icon": "other.png"})",
         {"build/icon.icns", "other.png"}, {}, "build/icon.icns", {"build/icon.icns"}},
        {"mac icon missing: no fallback to the build icon", R"({"mac": {"icon": "build/icon.icns"}, "icon": "other.png"})",
         {"other.png"}, {}, "", {"build/icon.icns"}},
        {"mac icon not a string: build icon", R"({"mac": {"icon": 3}, "icon": "other.png"})",
         {"other.png"}, {}, "other.png", {"other.png"}},
        {"mac not an object: build icon", R"({"mac": "x", "icon": "other.png"})",
         {"other.png"}, {}, "other.png", {"other.png"}},
        {"no extension: as is, then icns, then png", R"({"icon": "build/icon"})",
         {"build/icon.png"}, {}, "build/icon.png", {"build/icon", "build/icon.icns", "build/icon.png"}},
        {"no extension: icns before png", R"({"icon": "build/icon"})",
         {"build/icon.icns", "build/icon.png"}, {}, "build/icon.icns", {"build/icon", "build/icon.icns"}},
        {"no extension, nothing loads", R"({"icon": "build/icon"})",
         {}, {}, "", {"build/icon", "build/icon.icns", "build/icon.png"}},
        {"extension whose file is no image: nothing else tried", R"({"icon": "build/icon.ico"})",
         {"build/icon.ico.png"}, {"build/icon.ico"}, "", {"build/icon.ico"}},
        {"a dotted folder is not an extension", R"({"icon": "res.d/icon"})",
         {"res.d/icon.png"}, {}, "res.d/icon.png", {"res.d/icon", "res.d/icon.icns", "res.d/icon.png"}},
        {"leading slash stays inside the project", R"({"icon": "/abs.png"})",
         {"abs.png"}, {}, "/abs.png", {"/abs.png"}},
        {"no icon declared", R"({"productName": "X"})", {"icon.png"}, {}, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Hides the fixture's project on purpose: with a new folder for each case, an image
        // written for one case cannot load in the next.
        test::TempProject project;
        project.write("package.json", std::string(R"({"build": )") + c.build + "}");
        for (const auto& file : c.pngs) project.writePng(file);
        for (const auto& file : c.junk) project.writeJunk(file);
        // The request log belongs to the fixture's workspace and outlives each pass, so it must be
        // emptied before resolving or the earlier cases' paths would be counted here.
        desktop.workspace->imageFileRequests.clear();
        const auto identity = resolve(project.bundlePath());
        EXPECT_EQ(iconFile(identity, project), c.icon);
        EXPECT_EQ(tried(project), c.tried);
    }
}

TEST_F(DevElectronIdentityTest, TopLevelIconIsNeverConsulted) {
    // Both the top-level key and its image file exist, and the name being found shows the manifest
    // was parsed, so the absent icon can only come from where the key stands.
    project.write("package.json", R"({"name": "n", "icon": "icon.png"})");
    project.writePng("icon.png");
    const auto identity = resolve(project.bundlePath());
    EXPECT_EQ(identity.name, "n");
    EXPECT_FALSE(identity.icon);
}

TEST_F(DevElectronIdentityTest, BadManifestsYieldNothing) {
    // Several entries contain a usable name, so a lenient reader would be caught returning "ok" or
    // "big". The brackets are balanced and test nesting depth, not syntax. In the last entry the
    // padding alone is as long as the size limit, so the whole file exceeds it whatever the
    // limit's value.
    const std::string cases[] = {
        "",
        "{",
        "[]",
        "\"just a string\"",
        "null",
        "{\"name\": \"ok\"} trailing",
        "{\"name\": \"\xff\xfe\"}",  // not UTF-8
        std::string(200'000, '[') + std::string(200'000, ']'),
        "{\"name\": \"big\", \"pad\": \"" + std::string(DevElectronIdentity::maxManifestBytes, 'x') + "\"}",
    };
    for (const auto& manifest : cases) {
        // Shortened because some manifests run to hundreds of thousands of characters, which would
        // flood a failure message.
        SCOPED_TRACE(manifest.substr(0, 40));
        project.write("package.json", manifest);
        const auto identity = resolve(project.bundlePath());
        EXPECT_FALSE(identity.name);
        EXPECT_FALSE(identity.icon);
    }
}

TEST_F(DevElectronIdentityTest, MissingOrUnreadableManifestYieldsNothing) {
    EXPECT_FALSE(resolve(project.bundlePath()).name);
    // A folder or a FIFO under the manifest's name must neither crash nor block.
    std::filesystem::create_directory(project.root() + "/package.json");
    EXPECT_FALSE(resolve(project.bundlePath()).name);
    // The folder has to go first, since mkfifo fails when the name is already taken.
    std::filesystem::remove(project.root() + "/package.json");
    ASSERT_EQ(::mkfifo((project.root() + "/package.json").c_str(), 0600), 0);
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a plain
    // blocking open would hang the test at this point.
    EXPECT_FALSE(resolve(project.bundlePath()).name);
}

TEST_F(DevElectronIdentityTest, ProjectRootEndsBeforeTheFirstMarker) {
    project.write("package.json", R"({"name": "outer"})");
    project.write("node_modules/electron/dist/electron/package.json", R"({"name": "inner"})");
    // The marker now occurs twice in the path, and a manifest lies at each folder that could be
    // taken for the root. Cutting at the last marker would give "inner".
    const std::string twice = project.bundlePath() + "/node_modules/electron/dist/electron";
    EXPECT_EQ(resolve(twice).name, "outer");
    // Without a marker in the path there is no project, even though the root above it does hold a
    // manifest.
    EXPECT_FALSE(resolve(project.root() + "/bin/electron").name);
}

TEST_F(DevElectronIdentityTest, AppBundleShapedMarkerWorksTheSameWay) {
    const std::string bundleMarker = "/node_modules/electron/dist/Electron.app";
    project.write("package.json", R"({"build": {"productName": "Mac Shape"}})");
    // The marker is an argument, so both platforms' shapes can be tested on one machine; the path
    // and the manifest stay the same for the check that follows.
    EXPECT_EQ(resolve(project.root() + bundleMarker, bundleMarker).name, "Mac Shape");
    // The other platform's marker does not match.
    EXPECT_FALSE(resolve(project.root() + bundleMarker).name);
}

}  // namespace
}  // namespace pavlune
