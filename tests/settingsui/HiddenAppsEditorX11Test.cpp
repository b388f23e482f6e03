// The hidden-applications editor over the real X11 workspace: the icons it draws are the ones X11 clients have.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/qt/QtDesktopIcons.h"
#include "platform/Services.h"
#include "platform/x11/X11Workspace.h"
#include "settings/windows/HiddenAppsWindowController.h"
#include "settings/windows/SettingsWindowController.h"
#include "ui/QtImage.h"
#include "support/SimFixture.h"
#include "support/qt/LoginSwitchForTests.h"
#include "support/x11/TestClient.h"
#include "support/x11/XProbe.h"
#include "support/x11/XSession.h"

namespace fs = std::filesystem;

namespace pavlune {
namespace {

using platform::qt::QtDesktopIcons;

using namespace std::chrono_literals;

// Runs the editor against a private X session with real client windows and reads back the colours
// it draws. A case writes desktop files and icons into a temporary directory, starts its clients,
// puts an X11 workspace in place of the simulated one, and then opens the editor through the
// settings window. That order matters, because the workspace helper waits until the expected
// number of applications is running. TearDown takes the parts down in reverse, users of the
// display before the display itself.
class HiddenAppsEditorX11Test : public test::SimFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(session.start()) << session.error();
        // mkdtemp replaces the six X characters in place, so this must be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/pavlune-editor-x11.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        data = pattern;
        fs::create_directories(data / "applications");
        fs::create_directories(data / "icons/hicolor/48x48/apps");
        // The index makes this directory an icon theme and names the one subdirectory that holds
        // icons. The temporary stream is closed at the end of the statement, so the file is
        // complete before anything reads it.
        std::ofstream(data / "icons/hicolor/index.theme") << "[Icon Theme]\nDirectories=48x48/apps\n"
                                                             "[48x48/apps]\nSize=48\n";
        QtImage::setResolver(&QtDesktopIcons::icon);
    }
    void TearDown() override {
        editorOwner.reset();
        // Objects released with deleteLater() go only when this event is delivered, and no event
        // loop is running here to do it.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Both the installed services and the fixture share ownership of the workspace. Both
        // references are dropped before session.stop(), so that neither keeps it past the end of
        // its display.
        auto services = platform::services();
        services.workspace.reset();
        platform::installServices(services);
        workspace.reset();
        clients.clear();
        session.stop();
        fs::remove_all(data);
    }

    // The icon may be a theme name or a file path; it is written as given. wmClass has to equal
    // the class a client is started with, as that links the window to this entry.
    void desktopFile(const std::string& id, const std::string& name, const std::string& wmClass,
                     const std::string& icon) {
        std::ofstream(data / "applications" / (id + ".desktop"))
            << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=true\nIcon=" << icon
            << "\nStartupWMClass=" << wmClass << "\n";
    }
    // Starts the scriptable test client of class `wmClass` and waits until it has mapped its window.
    void startClient(const std::string& wmClass, const std::string& icon) {
        // For "Themed" the class argument is "pavluneThemed,Themed"; the part after the comma is
        // what StartupWMClass repeats.
        auto client =
            test::TestClient::start(session, {"--class", "pavlune" + wmClass + "," + wmClass, "--icon", icon});
        ASSERT_TRUE(client) << wmClass;
        clients.push_back(std::move(*client));
    }
    // The real workspace of this display, in place of the simulated one.
    void useX11Workspace(std::size_t expectedApplications) {
        platform::x11::X11Workspace::Options options;
        options.display = session.display();
        // Only the test's own directories are searched, so applications and icons installed on the
        // machine cannot change the result.
        options.applicationDirs = {(data / "applications").string()};
        options.iconBaseDirs = {(data / "icons").string()};
        options.pixmapDirs = {};
        options.locales = {"en_US.UTF-8"};
        workspace = std::make_shared<platform::x11::X11Workspace>(options);
        ASSERT_TRUE(workspace->isConnected());
        // The window manager lists a new client once it manages it.
        test::XProbe probe(session.display());
        // Waits for at least the expected number, for up to 15 s, and then demands exactly that
        // number, so a surplus application fails the case too.
        probe.waitUntil([&] { return workspace->runningApplications().size() >= expectedApplications; }, 15s);
        ASSERT_EQ(workspace->runningApplications().size(), expectedApplications);
        // A changed copy is installed, which leaves the other services simulated.
        auto services = platform::services();
        services.workspace = workspace;
        platform::installServices(services);
    }
    // Name of each row and the colour at the middle of its icon ("#rrggbb", or "empty").
    std::map<std::string, std::string> openEditorAndReadIcons() {
        editorOwner = std::make_unique<SettingsWindowController>(loginSwitch());
        editorOwner->window()->findChild<QPushButton*>("editHiddenAppsButton")->click();
        std::map<std::string, std::string> icons;
        auto* list = editorOwner->hiddenAppsEditor().window()->findChild<QWidget*>("hiddenAppsList");
        // Only direct children are rows; a deeper search would also return the labels inside them.
        for (auto* row : list->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            const auto name = row->findChild<QLabel*>("hiddenAppName")->text().toStdString();
            const QPixmap pixmap = row->findChild<QLabel*>("hiddenAppIcon")->pixmap();
            // A missing icon gets a word of its own because a null pixmap has no pixel to read.
            // Otherwise a pixmap of 20 × 20 is sampled at (10, 10).
            icons[name] = pixmap.isNull() ? "empty"
                                          : pixmap.toImage()
                                                .pixelColor(pixmap.width() / 2, pixmap.height() / 2)
                                                .name()
                                                .toStdString();
        }
        return icons;
    }

    test::XSession session;
    fs::path data;
    std::vector<test::TestClient> clients;
    std::shared_ptr<platform::x11::X11Workspace> workspace;
    std::unique_ptr<SettingsWindowController> editorOwner;
};

// Every X11 icon kind: the window's own pixels (_NET_WM_ICON), a theme icon named by a desktop file, and an
// SVG file named by path in a desktop file.
TEST_F(HiddenAppsEditorX11Test, RowsShowTheIconsTheX11ClientsHave) {
    // One solid colour, so the middle pixel stays the same when the icon is scaled. The size
    // matches the theme directory it is saved in.
    QImage blue(48, 48, QImage::Format_ARGB32);
    blue.fill(QColor(0, 0, 255));
    ASSERT_TRUE(blue.save(QString::fromStdString((data / "icons/hicolor/48x48/apps/pavlune-themed.png").string())));
    // Placed outside the icon directories, so it can be found only through the full path in the
    // desktop file.
    std::ofstream(data / "red.svg") << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"32\">"
                                       "<rect width=\"32\" height=\"32\" fill=\"#ff0000\"/></svg>";
    desktopFile("pavlune-themed", "Themed", "Themed", "pavlune-themed");
    desktopFile("pavlune-vector", "Vector", "Vector", (data / "red.svg").string());
    // This client has no desktop file, so its icon has to come from the window. The other two
    // carry none and depend on their entries.
    startClient("Pixels", "good");  // a 3 × 3 green icon is its largest
    startClient("Themed", "none");
    startClient("Vector", "none");
    useX11Workspace(3);

    const auto icons = openEditorAndReadIcons();
    // The map is keyed by name, so three entries also prove that the rows have distinct names.
    ASSERT_EQ(icons.size(), 3u);
    EXPECT_EQ(icons.at("Pixels"), "#00ff00") << "window pixels";
    EXPECT_EQ(icons.at("Themed"), "#0000ff") << "theme icon";
    EXPECT_EQ(icons.at("Vector"), "#ff0000") << "SVG file";
}

}  // namespace
}  // namespace pavlune
