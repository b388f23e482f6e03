// Desktop-file ids, folder precedence and the order in which a window is matched to an entry.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/freedesktop/DesktopFileIndex.h"

namespace fs = std::filesystem;

namespace pavlune::platform::freedesktop {
namespace {

// Checks how the desktop file index names, shadows and matches entries, using real files in a
// temporary folder. A test writes entries below root with write() and app(), then builds an index
// whose folders are high, low and missing, in falling precedence. The index learns of files
// through refreshIfChanged(), which index() calls once, so files must be written before it or be
// followed by another refresh. Lookups by id, by StartupWMClass and by window identity all return
// a reference that may be empty.
class DesktopFileIndexTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep tests that run side by side out of each other's
        // files.
        root = fs::temp_directory_path() / ("pavlune-desktop-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder left by an aborted run with the same process id would otherwise add stray
        // entries.
        fs::remove_all(root);
        fs::create_directories(root / "high");
        fs::create_directories(root / "low");
    }
    void TearDown() override { fs::remove_all(root); }

    void write(const std::string& relative, const std::string& body) {
        fs::path path = root / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << body;
    }
    static std::string app(const std::string& name, const std::string& extra = "") {
        return "[Desktop Entry]\nType=Application\nName=" + name + "\n" + extra;
    }
    std::unique_ptr<DesktopFileIndex> index() {
        // The third folder is never created, so each index built here also has to cope with a
        // configured folder that does not exist.
        auto index = std::make_unique<DesktopFileIndex>(
            std::vector<std::string>{(root / "high").string(), (root / "low").string(), (root / "missing").string()});
        index->refreshIfChanged();
        return index;
    }
    static std::string idOf(const DesktopFileIndex::AppRef& app) { return app ? app->id : "(none)"; }

    fs::path root;
    std::unique_ptr<DesktopFileIndex> index_;
};

TEST_F(DesktopFileIndexTest, WindowsAreMatchedInGnomeShellOrder) {
    write("low/by-instance.desktop", app("Instance", "StartupWMClass=navigator\n"));
    write("low/by-class.desktop", app("Class", "StartupWMClass=Firefox\n"));
    write("low/navigator.desktop", app("File by instance"));
    write("low/firefox.desktop", app("File by class"));
    write("low/my-app.desktop", app("Lower-cased, dashed"));
    write("low/org.example.Gtk.desktop", app("GTK"));
    write("low/org.kde.thing.desktop", app("KDE"));
    index_ = index();
    auto& idx = *index_;
    // The rows go from stronger clues to weaker ones. In the first, "navigator" equals the
    // StartupWMClass of by-instance.desktop and wins, although the class, navigator.desktop and
    // the GTK id would each lead to another entry. Empty strings and unknown names must match
    // nothing.
    struct Case {
        DesktopFileIndex::WindowIdentity window;
        std::string expected;
    } cases[] = {
        {{"navigator", "Firefox", "org.example.Gtk", std::nullopt}, "by-instance.desktop"},
        {{"other", "Firefox", "org.example.Gtk", std::nullopt}, "by-class.desktop"},
        {{"NAVIGATOR", "Nope", std::nullopt, std::nullopt}, "navigator.desktop"},  // lower-cased file name
        {{"x", "firefox", std::nullopt, std::nullopt}, "firefox.desktop"},  // StartupWMClass is exact; the file name is not
        {{"x", "My App", std::nullopt, std::nullopt}, "my-app.desktop"},
        {{"x", "y", "org.example.Gtk", "org.kde.thing"}, "org.example.Gtk.desktop"},
        {{"x", "y", std::nullopt, "org.kde.thing"}, "org.kde.thing.desktop"},
        {{"x", "y", std::nullopt, "/usr/share/applications/org.kde.thing.desktop"}, "org.kde.thing.desktop"},
        {{"", "", std::string(""), std::nullopt}, "(none)"},
        {{"unknown", "Unknown", std::nullopt, std::nullopt}, "(none)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(idOf(idx.match(c.window)), c.expected) << c.window.wmInstance << "/" << c.window.wmClass;
    }
}

TEST_F(DesktopFileIndexTest, EarlierFolderShadowsAndHiddenDeletes) {
    write("high/editor.desktop", app("Editor (user copy)"));
    write("low/editor.desktop", app("Editor (system)"));
    // Hidden=true deletes the id rather than just this copy, so the entry in low must not show
    // through.
    write("high/gone.desktop", app("Gone", "Hidden=true\n"));
    write("low/gone.desktop", app("Gone (system)", "StartupWMClass=Gone\n"));
    write("low/link.desktop", "[Desktop Entry]\nType=Link\nName=Link\n");
    write("low/broken.desktop", "no group at all\n");
    // A subfolder becomes part of the id with a dash: vendor/tool.desktop is found as
    // vendor-tool.desktop.
    write("low/vendor/tool.desktop", app("Vendor tool"));
    index_ = index();
    auto& idx = *index_;
    // Stops the test here if the entry is absent, because the next line dereferences it.
    ASSERT_TRUE(idx.byId("editor.desktop"));
    EXPECT_EQ(idx.byId("editor.desktop")->entry.name({}), "Editor (user copy)");
    EXPECT_FALSE(idx.byId("gone.desktop"));
    EXPECT_FALSE(idx.byStartupWMClass("Gone"));  // the hidden user entry masks the system one entirely
    EXPECT_FALSE(idx.byId("link.desktop"));
    EXPECT_FALSE(idx.byId("broken.desktop"));
    EXPECT_EQ(idOf(idx.byId("vendor-tool.desktop")), "vendor-tool.desktop");
}

TEST_F(DesktopFileIndexTest, RefreshSeesNewlyInstalledEntries) {
    DesktopFileIndex idx({(root / "high").string()});
    idx.refreshIfChanged();
    // The miss comes first so that the later hit can only be due to the second refresh, which has
    // to notice a file added right after the first scan.
    EXPECT_FALSE(idx.byId("late.desktop"));
    write("high/late.desktop", app("Late"));
    idx.refreshIfChanged();
    EXPECT_TRUE(idx.byId("late.desktop"));
}

}  // namespace
}  // namespace pavlune::platform::freedesktop
