// The hidden-applications editor: which rows it lists, in what order, and what each click stores.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include "BuildConfig.h"
#include "platform/sim/SimImage.h"
#include "settings/windows/HiddenAppsWindowController.h"
#include "settings/L10n.h"
#include "settings/windows/SettingsWindowController.h"
#include "support/SimFixture.h"
#include "support/qt/LoginSwitchForTests.h"

namespace pavlune {
namespace {

using platform::ActivationPolicy;
using platform::sim::SimRunningApplication;

// Drives the editor as a user would, over a simulated workspace. run() adds applications, open()
// clicks the button in the settings window, box() finds a checkbox to click, and rows() and
// count() read back what is displayed. Clicks are then compared with the stored hidden list, whose
// entries have the form "identifier:name". The list is built when the editor opens, so
// applications must be added before open() to appear.
class HiddenAppsEditorTest : public test::SimFixture {
protected:
    // This body runs before the base fixture is destroyed, so the windows are gone while the
    // simulated desktop still exists.
    ~HiddenAppsEditorTest() override {
        settings.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Name and identifier are optional because an application may lack either, and the editor
    // treats the two cases differently.
    void run(pid_t pid, std::optional<std::string> name, std::optional<std::string> identifier,
             ActivationPolicy policy = ActivationPolicy::regular) {
        auto app = std::make_shared<SimRunningApplication>(pid, std::move(name));
        app->identifier = std::move(identifier);
        app->policy = policy;
        app->image = platform::sim::SimImage::named("icon");
        desktop.workspace->add(app);
    }
    HiddenAppsWindowController& editor() { return settings->hiddenAppsEditor(); }
    void open() {
        settings->window()->findChild<QPushButton*>("editHiddenAppsButton")->click();
        // Delivers pending deletions at once, so a window replaced by this click is really gone
        // when open() returns.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Rows as "name" with "[x]" when ticked.
    std::vector<std::string> rows() {
        std::vector<std::string> result;
        auto* list = editor().window()->findChild<QWidget*>("hiddenAppsList");
        for (auto* row : list->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            auto* box = row->findChild<QCheckBox*>();
            auto* name = row->findChild<QLabel*>("hiddenAppName");
            result.push_back(name->text().toStdString() + (box->isChecked() ? " [x]" : ""));
        }
        return result;
    }
    // Looks the row up anew on each call, as reopening the editor may have replaced the widgets.
    // The index counts displayed rows from 0.
    QCheckBox* box(int index) {
        auto* list = editor().window()->findChild<QWidget*>("hiddenAppsList");
        return list->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).at(index)->findChild<QCheckBox*>();
    }
    std::string count() {
        return settings->window()->findChild<QLabel*>("hiddenAppsCountLabel")->text().toStdString();
    }

    // Built before the test body runs; a case that needs other stored settings at construction has
    // to create it again.
    std::unique_ptr<SettingsWindowController> settings = std::make_unique<SettingsWindowController>(loginSwitch());
};

TEST_F(HiddenAppsEditorTest, ListsRunningRegularApplicationsByNameIgnoringCase) {
    run(10, "Beta", "org.beta");
    run(11, "alpha", "org.alpha");
    run(12, "Tray Utility", "org.tray", ActivationPolicy::accessory);
    run(13, "Daemon", "org.daemon", ActivationPolicy::prohibited);
    run(14, std::nullopt, "org.nameless");
    run(15, "Gamma", std::nullopt);
    run(16, "ALPHA", "org.alpha2");
    open();
    // Accessory and prohibited applications and the one without a name are left out; Gamma stays
    // although it has no identifier. "alpha" and "ALPHA" compare equal, so pid 11, added first,
    // precedes pid 16.
    EXPECT_EQ(rows(), (std::vector<std::string>{"alpha", "ALPHA", "Beta", "Gamma"})) << "equal names keep the workspace order";
    EXPECT_EQ(editor().window()->windowTitle().toStdString(), L10n::hiddenAppsWindowTitle());
    EXPECT_GE(editor().window()->minimumWidth(), 300);
    auto icons = editor().window()->findChildren<QLabel*>("hiddenAppIcon");
    ASSERT_EQ(icons.size(), 4);
    EXPECT_EQ(icons[0]->size(), QSize(20, 20));
}

TEST_F(HiddenAppsEditorTest, EachClickRewritesTheListOnceInClickOrder) {
    run(10, "Beta", "org.beta");
    run(11, "alpha", "org.alpha");
    run(12, "Foo", std::nullopt);
    open();
    // Taken after opening, so that only the writes caused by clicks are counted.
    std::size_t writes = desktop.preferences->domain(build::bundleIdentifier)->writeCount();

    // The rows are alpha, Beta, Foo. Ticking row 2 before row 1 tells click order from row order
    // in the stored list.
    box(2)->click();  // Foo
    box(1)->click();  // Beta
    // "unknown" takes the place of the missing identifier.
    EXPECT_EQ(Settings::shared().hiddenApps(), (std::vector<std::string>{"unknown:Foo", "org.beta:Beta"}));
    EXPECT_EQ(count(), "2");
    box(2)->click();
    EXPECT_EQ(Settings::shared().hiddenApps(), std::vector<std::string>{"org.beta:Beta"});
    EXPECT_EQ(count(), "1");
    box(1)->click();
    // An empty list is described in words and not as "0".
    EXPECT_EQ(count(), L10n::noHiddenApps());
    // Four clicks, four writes: ticking and unticking each store the list once.
    EXPECT_EQ(desktop.preferences->domain(build::bundleIdentifier)->writeCount() - writes, 4u);
}

TEST_F(HiddenAppsEditorTest, KeysOfOtherApplicationsStayAndCount) {
    Settings::shared().setHiddenApps({"org.gone:Gone", "org.beta:Beta"});
    // Created again so that it starts with the two keys already stored.
    settings = std::make_unique<SettingsWindowController>(loginSwitch());
    run(10, "Beta", "org.beta");
    open();
    // The count covers stored keys, not rows: Gone is not running and has no row, yet it is
    // counted and survives the click below.
    EXPECT_EQ(count(), "2");
    EXPECT_EQ(rows(), std::vector<std::string>{"Beta [x]"});
    box(0)->click();
    EXPECT_EQ(Settings::shared().hiddenApps(), std::vector<std::string>{"org.gone:Gone"});
    EXPECT_EQ(count(), "1");
}

TEST_F(HiddenAppsEditorTest, TwoInstancesShareOneKeyAndOneEntry) {
    run(10, "Editor", "org.editor");
    run(11, "Editor", "org.editor");
    open();
    box(0)->click();
    EXPECT_EQ(Settings::shared().hiddenApps(), std::vector<std::string>{"org.editor:Editor"});
    EXPECT_EQ(rows(), (std::vector<std::string>{"Editor [x]", "Editor"})) << "the other row keeps its old state";
    // Ticks the second row while the key is already stored, so nothing is added. The next click
    // unticks it and removes the single shared entry.
    box(1)->click();
    EXPECT_EQ(Settings::shared().hiddenApps(), std::vector<std::string>{"org.editor:Editor"}) << "never a duplicate";
    box(1)->click();
    EXPECT_TRUE(Settings::shared().hiddenApps().empty());
}

TEST_F(HiddenAppsEditorTest, AVisibleEditorIsOnlyBroughtForwardAClosedOneIsRebuilt) {
    run(10, "Beta", "org.beta");
    open();
    // A QPointer becomes null when its widget is destroyed, which a plain pointer could not show.
    QPointer<QWidget> first = editor().window();
    run(11, "alpha", "org.alpha");
    open();
    // The same window as before, so the second click built nothing and alpha, started in between,
    // is missing from the rows.
    EXPECT_EQ(editor().window(), first.data());
    EXPECT_EQ(rows(), std::vector<std::string>{"Beta"}) << "a snapshot until closed";

    editor().window()->close();
    open();
    EXPECT_TRUE(first.isNull()) << "the closed window is replaced";
    EXPECT_EQ(rows(), (std::vector<std::string>{"alpha", "Beta"}));
}

TEST_F(HiddenAppsEditorTest, ACheckboxWithoutAKeyIsIgnored) {
    QCheckBox stray;
    // Ticked, so with a key this would be a request to hide an application. The handler is called
    // directly because the box belongs to no row.
    stray.setChecked(true);
    editor().hiddenAppCheckboxChanged(&stray);
    editor().hiddenAppCheckboxChanged(nullptr);
    EXPECT_FALSE(desktop.preferences->standard()->hasValue("hiddenApps"));
}

}  // namespace
}  // namespace pavlune
