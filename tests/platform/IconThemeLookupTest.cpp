// Finding an icon's file: the largest size of the first theme folder that has it, then pixmaps.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/freedesktop/DesktopImage.h"
#include "platform/freedesktop/IconThemeLookup.h"
#include "support/TestFifo.h"

namespace fs = std::filesystem;

namespace pavlune::platform::freedesktop {
namespace {

// Checks icon lookup and image recognition on a small tree of real files. SetUp() writes a user
// and a system hicolor theme with their index files, touch() adds icons, and lookup() searches the
// user folder, then the system folder, then pixmaps. resolve() returns a full path or nothing, and
// looksLikeImageFile() judges a file by its bytes. The last test puts FIFOs and a device in the
// way, which must be refused without blocking.
class IconThemeLookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("pavlune-icons-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        // The sizes are listed out of order on purpose: 256 comes before 48, so taking the first
        // or the last folder listed would not give the largest.
        touch("user/hicolor/index.theme",
              "[Icon Theme]\nName=Hicolor\nDirectories=16x16/apps,256x256/apps,scalable/apps,48x48/apps\n"
              "[16x16/apps]\nSize=16\n[256x256/apps]\nSize=256\n[48x48/apps]\nSize=48\n"
              "[scalable/apps]\nSize=64\nType=Scalable\nMaxSize=128\n");
        touch("system/hicolor/index.theme", "[Icon Theme]\nDirectories=32x32/apps\n[32x32/apps]\nSize=32\n");
    }
    void TearDown() override { fs::remove_all(root); }
    // The default body is the PNG signature, enough for the content check to accept the file.
    // Writing to an existing path replaces its contents.
    void touch(const std::string& relative, const std::string& body = "\x89PNG\r\n\x1a\n") {
        fs::path path = root / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << body;
    }
    IconThemeLookup lookup() {
        return IconThemeLookup({(root / "user").string(), (root / "system").string()}, {"hicolor"},
                               {(root / "pixmaps").string()});
    }
    fs::path root;
};

TEST_F(IconThemeLookupTest, LargestSizeWinsAndPixmapsComeLast) {
    touch("user/hicolor/16x16/apps/editor.png");
    touch("user/hicolor/48x48/apps/editor.png");
    touch("user/hicolor/256x256/apps/editor.png");
    touch("user/hicolor/scalable/apps/editor.svg", "<svg/>");
    touch("user/hicolor/16x16/apps/small.png");
    touch("user/hicolor/scalable/apps/vector.svg", "<svg/>");
    touch("user/hicolor/48x48/apps/vector.png");
    touch("system/hicolor/32x32/apps/systemonly.png");
    touch("pixmaps/legacy.xpm", "/* XPM */");
    touch("pixmaps/named.png");
    auto icons = lookup();
    // "editor" exists at 16, 48 and 256 and as a scalable file that counts as 128, so 256 wins.
    // "named.png" already carries its extension and is still found.
    struct Case {
        std::string icon;
        std::optional<std::string> expected;  // relative to root
    } cases[] = {
        {"editor", "user/hicolor/256x256/apps/editor.png"},
        {"small", "user/hicolor/16x16/apps/small.png"},
        {"vector", "user/hicolor/scalable/apps/vector.svg"},  // scalable counts as its maximum size
        {"systemonly", "system/hicolor/32x32/apps/systemonly.png"},
        {"legacy", "pixmaps/legacy.xpm"},
        {"named.png", "pixmaps/named.png"},
        {"missing", std::nullopt},
        {"../escape", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto found = icons.resolve(c.icon);
        if (c.expected) {
            EXPECT_EQ(found, (root / *c.expected).string()) << c.icon;
        } else {
            EXPECT_EQ(found, std::nullopt) << c.icon;
        }
    }
    // An absolute path skips the theme search: it comes back unchanged if the file exists, and
    // gives nothing otherwise.
    std::string absolute = (root / "pixmaps/named.png").string();
    EXPECT_EQ(icons.resolve(absolute), absolute);
    EXPECT_EQ(icons.resolve((root / "nope.png").string()), std::nullopt);
}

TEST_F(IconThemeLookupTest, HugeSizesAndScalesInTheIndexCountAsTheLargestAndNeverOverflow) {
    // Replaces the index written by SetUp(). Size times scale would be 4000000000 for huge, beyond
    // a 32-bit int, and 6000000000 for negative, because the two minus signs cancel. A plain
    // product would therefore overflow or rank the negative folder first.
    touch("user/hicolor/index.theme",
          "[Icon Theme]\nDirectories=48x48/apps,huge/apps,negative/apps\n[48x48/apps]\nSize=48\n"
          "[huge/apps]\nSize=2000000000\nScale=2\n[negative/apps]\nSize=-2000000000\nScale=-3\n");
    touch("user/hicolor/48x48/apps/editor.png");
    touch("user/hicolor/huge/apps/editor.png");
    touch("user/hicolor/negative/apps/editor.png");
    touch("user/hicolor/negative/apps/only.png");
    auto icons = lookup();
    EXPECT_EQ(icons.resolve("editor"), (root / "user/hicolor/huge/apps/editor.png").string());
    // A nonsensical size puts a folder last but does not exclude it: an icon found nowhere else
    // still resolves.
    EXPECT_EQ(icons.resolve("only"), (root / "user/hicolor/negative/apps/only.png").string());
}

TEST_F(IconThemeLookupTest, ImageFilesAreRecognisedByTheirContent) {
    touch("a.png");
    // The tag is in upper case and follows an XML declaration, so the check has to look past the
    // first bytes and ignore case.
    touch("b.svg", "<?xml version=\"1.0\"?>\n<SVG xmlns=\"http://www.w3.org/2000/svg\"/>");
    touch("c.icns", "icns\0\0\0\0");
    // The explicit length is needed because the data starts with a zero byte, which would end a
    // plain string literal at once.
    touch("d.ico", std::string("\0\0\1\0\1\0", 6));
    // The extension promises an icon but the bytes are text, so the name must not decide.
    touch("e.ico", "this is not an image");
    touch("f.png", "");
    EXPECT_TRUE(DesktopImage::looksLikeImageFile((root / "a.png").string()));
    EXPECT_TRUE(DesktopImage::looksLikeImageFile((root / "b.svg").string()));
    EXPECT_TRUE(DesktopImage::looksLikeImageFile((root / "c.icns").string()));
    EXPECT_TRUE(DesktopImage::looksLikeImageFile((root / "d.ico").string()));
    EXPECT_FALSE(DesktopImage::looksLikeImageFile((root / "e.ico").string()));
    EXPECT_FALSE(DesktopImage::looksLikeImageFile((root / "f.png").string()));
    EXPECT_FALSE(DesktopImage::looksLikeImageFile((root / "missing.png").string()));
    EXPECT_FALSE(DesktopImage::looksLikeImageFile(root.string()));  // a folder
}

// A FIFO or a device where an icon, a theme index or an image is expected is refused at once: nothing writes
// to it, and a reader waiting for a writer would hold the rescan queue or the main thread for good.
TEST_F(IconThemeLookupTest, FifosAndDevicesAreRefusedWithoutWaiting) {
    // SetUp() left a regular index here, and a FIFO cannot be created over an existing file.
    fs::remove(root / "user/hicolor/index.theme");
    test::TestFifo index(root / "user/hicolor/index.theme");
    test::TestFifo picture(root / "picture.png");
    ASSERT_TRUE(index.isCreated() && picture.isCreated());
    touch("user/hicolor/16x16/apps/editor.png");
    touch("pixmaps/editor.png");
    fs::create_directories(root / "user/hicolor/48x48/apps");
    test::TestFifo themed(root / "user/hicolor/48x48/apps/piped.png");
    ASSERT_TRUE(themed.isCreated());

    auto icons = lookup();
    std::optional<std::string> editor, piped;
    EXPECT_TRUE(index.returnsWithoutWriter([&] { editor = icons.resolve("editor"); }))
        << "the theme index was waited on";
    // The theme does hold a 16x16 editor.png, but its folders are known only through the index, so
    // the search falls through to pixmaps.
    EXPECT_EQ(editor, (root / "pixmaps/editor.png").string()) << "a theme without a readable index is skipped";
    EXPECT_TRUE(themed.returnsWithoutWriter([&] { piped = icons.resolve(themed.path().string()); }));
    EXPECT_EQ(piped, std::nullopt);

    // Starts as true so that the later expectation can pass only if the call really ran and
    // returned false.
    bool looksLikeImage = true;
    EXPECT_TRUE(picture.returnsWithoutWriter(
        [&] { looksLikeImage = DesktopImage::looksLikeImageFile(picture.path().string()); }))
        << "the image sniffer waited on a FIFO";
    EXPECT_FALSE(looksLikeImage);
    // Reading this device never reaches an end, so a check that wanted the whole file would not
    // return.
    EXPECT_FALSE(DesktopImage::looksLikeImageFile("/dev/zero"));
}

}  // namespace
}  // namespace pavlune::platform::freedesktop
