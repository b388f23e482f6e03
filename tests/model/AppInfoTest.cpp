// Building application records: names, icon fallbacks, identity and development Electron projects.
#include "model/AppInfo.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include "model/TempProject.h"
#include "platform/sim/SimImage.h"
#include "support/SimFixture.h"

namespace pavlune {
namespace {

using platform::sim::SimImage;

// Sets up simulated applications with makeApp, converts them with AppInfo::from and checks the
// resulting fields. The icon cases also switch the workspace's symbol images between working and
// failing, so that each step of the fallback is reached. The Electron cases point an application's
// path into a temporary project, whose package.json can then replace the name and the icon.
// Equality and hashing are checked on records built directly, without the workspace.
class AppInfoTest : public test::SimFixture {
protected:
    platform::sim::SimWorkspace& workspace = *desktop.workspace;
};

TEST_F(AppInfoTest, CopiesTheApplicationsIdentityAndStartsWithoutBadge) {
    auto app = workspace.makeApp(42, "Mail", "org.example.Mail");
    auto info = AppInfo::from(*app);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name, "Mail");
    EXPECT_EQ(info->pid, 42);
    EXPECT_EQ(info->bundleIdentifier, "org.example.Mail");
    EXPECT_EQ(info->icon->description(), "Mail.icon");
    EXPECT_FALSE(info->badgeLabel);

    // Clearing the identifier after the first record shows that a missing one is carried over as
    // missing and does not prevent a record.
    app->identifier.reset();
    EXPECT_FALSE(AppInfo::from(*app)->bundleIdentifier);
}

TEST_F(AppInfoTest, NoLocalizedNameGivesNoRecord) {
    EXPECT_FALSE(AppInfo::from(*workspace.makeApp(7, std::nullopt)));
}

TEST_F(AppInfoTest, IconFallsBackToSymbolThenToEmptyImage) {
    struct Case {
        bool hasIcon;
        bool symbolsFail;
        const char* expected;
    };
    for (const Case& c : {Case{true, true, "Notes.icon"}, Case{false, false, "symbol:app.fill"},
                          Case{false, true, "empty"}}) {
        SCOPED_TRACE(c.expected);
        auto app = workspace.makeApp(5, "Notes");
        if (!c.hasIcon) app->image = nullptr;
        // The workspace is shared by the three passes, so the flag is assigned each time and the
        // last case cannot inherit the failure setting or its absence from an earlier one.
        workspace.symbolImagesFail = c.symbolsFail;
        auto info = AppInfo::from(*app);
        ASSERT_TRUE(info);
        ASSERT_TRUE(info->icon);
        EXPECT_EQ(info->icon->description(), c.expected);
    }
}

TEST_F(AppInfoTest, EqualityAndHashUseThePidAlone) {
    AppInfo a{"One", SimImage::named("a"), 10, "x.one", "3"};
    AppInfo b{"Other", SimImage::named("b"), 10, std::nullopt, std::nullopt};
    // Differs from the first record in nothing but the pid, whereas the second differs in
    // everything else; together they pin equality to that one field.
    AppInfo c{"One", a.icon, 11, "x.one", "3"};
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<AppInfo>{}(a), std::hash<AppInfo>{}(b));
    EXPECT_FALSE(a == c);
    std::unordered_set<AppInfo> set{a, b, c};
    EXPECT_EQ(set.size(), 2u);
}

// A development Electron application: what the project declares replaces only what it provides.
TEST_F(AppInfoTest, DevElectronProjectReplacesWhatItDeclares) {
    struct Case {
        const char* label;
        const char* manifest;  // nullptr: no package.json
        bool iconFile;
        const char* name;
        const char* icon;
    };
    const Case cases[] = {
        {"nothing", nullptr, false, "Electron", "Electron.icon"},
        {"icon only", R"({"build": {"icon": "res/app.png"}})", true, "Electron", "res/app.png"},
        {"name only", R"({"name": "my-tool"})", false, "my-tool", "Electron.icon"},
        {"both", R"({"productName": "My Tool", "build": {"icon": "res/app.png"}})", true, "My Tool", "res/app.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        test::TempProject project;
        if (c.manifest) project.write("package.json", c.manifest);
        if (c.iconFile) project.writePng("res/app.png");
        auto app = workspace.makeApp(300, "Electron", "com.github.Electron");
        app->path = project.bundlePath();
        auto info = AppInfo::from(*app);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->name, c.name);
        const auto description = info->icon->description();
        // Compares only the ending, because the icon of a project file is described with the
        // project's folder in front. For "res/app.png" the last 11 characters are taken.
        EXPECT_EQ(description.substr(description.size() - std::string(c.icon).size()), c.icon);
    }
}

TEST_F(AppInfoTest, MarkerInAnotherLetterCaseIsNotADevelopmentProject) {
    test::TempProject project;
    project.write("package.json", R"({"productName": "Mine"})");
    auto app = workspace.makeApp(301, "Electron");
    app->path = project.root() + "/node_modules/Electron/dist/Electron";
    EXPECT_EQ(AppInfo::from(*app)->name, "Electron");
    // The manifest has been there all along; getting "Mine" now proves it is readable, so the
    // earlier "Electron" came from the spelling of the path alone.
    app->path = project.bundlePath();
    EXPECT_EQ(AppInfo::from(*app)->name, "Mine");
}

}  // namespace
}  // namespace pavlune
