// The settings window on Qt's offscreen platform: first values, write-back, labels and rebuilds.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <cmath>
#include <QLabel>
#include <QPushButton>

#include "BuildConfig.h"
#include "settings/L10n.h"
#include "settings/NotificationCenter.h"
#include "settings/windows/SettingsWindowController.h"
#include "support/SimFixture.h"
#include "support/qt/LoginSwitchForTests.h"

namespace pavlune {
namespace {

// Works the settings window through its controls, found by object name, and compares three places:
// the value in Settings::shared(), the label beside the control and the preferences domain
// underneath. Each test starts on a fresh simulated desktop, with the controller built on top of
// it and destroyed before it. Switching the language rebuilds the rows, so widget pointers taken
// earlier go stale and controls have to be looked up again. Pending writes are brought about by
// advancing the simulated scheduler, and deferred widget deletions by flushing them explicitly.
class SettingsWindowTest : public test::SimFixture {
protected:
    // The base constructor has already installed the desktop and reset the shared instances, so
    // the controller reads fresh Settings.
    SettingsWindowTest() { controller = std::make_unique<SettingsWindowController>(loginSwitch()); }
    ~SettingsWindowTest() override {
        // The controller must go before the base destructor resets Settings and removes the
        // services; the flush then keeps widgets awaiting deletion from reaching the next test.
        controller.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Searches all descendants for both type and name. A miss is recorded as a failure with the
    // name and gives null.
    template <typename T>
    T* find(const char* name) {
        auto* widget = controller->window()->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QString labelText(const char* name) { return find<QLabel>(name)->text(); }
    // Looks for an exact text in every label of the window, for captions that are checked by
    // wording and not by object name.
    bool hasLabel(const std::string& text) {
        for (auto* label : controller->window()->findChildren<QLabel*>()) {
            if (label->text() == QString::fromStdString(text)) return true;
        }
        return false;
    }
    void flushDeletes() { QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    std::unique_ptr<SettingsWindowController> controller;
};

TEST_F(SettingsWindowTest, FirstOpeningShowsTheDefaults) {
    // The window and its rows can be read without showWindow() having been called.
    auto* window = controller->window();
    EXPECT_EQ(window->windowTitle().toStdString(), L10n::settings());
    EXPECT_EQ(window->size(), QSize(420, 460));
    EXPECT_EQ(find<QComboBox>("languagePopup")->currentText(), "日本語");
    EXPECT_EQ(find<ValueSlider>("iconSizeSlider")->doubleValue(), 64.0);
    EXPECT_EQ(labelText("iconSizeLabel"), "64px");
    EXPECT_EQ(find<ValueSlider>("maxColumnsSlider")->doubleValue(), 8.0);
    EXPECT_EQ(labelText("maxColumnsLabel"), "8");
    EXPECT_EQ(find<ColorWell>("colorWell")->color(), QColor(Qt::black));
    EXPECT_DOUBLE_EQ(find<ValueSlider>("opacitySlider")->doubleValue(), 0.85);
    EXPECT_EQ(labelText("opacityLabel"), "85%");
    EXPECT_EQ(labelText("imagePathLabel").toStdString(), L10n::noImage());
    EXPECT_EQ(find<ValueSlider>("imageOpacitySlider")->doubleValue(), 1.0);
    EXPECT_EQ(labelText("imageOpacityLabel"), "100%");
    EXPECT_TRUE(find<QCheckBox>("numberShortcutsCheckbox")->isChecked());
    EXPECT_FALSE(find<QCheckBox>("launchAtLoginCheckbox")->isChecked());
    EXPECT_EQ(find<QComboBox>("switcherModifierPopup")->currentText(), "Super");
    EXPECT_EQ(labelText("hiddenAppsCountLabel").toStdString(), L10n::noHiddenApps());
    EXPECT_TRUE(hasLabel(L10n::switcherModifier()));
    // Opening the window writes nothing.
    EXPECT_FALSE(desktop.preferences->standard()->hasValue("iconSize"));
}

TEST_F(SettingsWindowTest, SlidersStoreTheirValueAndLabelsCutTowardsZero) {
    struct Case {
        const char* slider;
        const char* label;
        double moveTo;
        // A function and not a value, because the table is built before any slider has moved.
        std::function<double()> stored;
        double expected;
        QString text;
    };
    auto& settings = Settings::shared();
    // Storing and labelling round separately. Icon size is cut before it is stored, 70.8 to 70,
    // and limited to 128. Opacity is stored as it is, but 0.29 * 100 comes out just below 29 in a
    // double, so the label cut towards zero reads 28%. The background opacity has a floor of 0.1,
    // while the image opacity may reach 0.
    const std::vector<Case> cases = {
        {"iconSizeSlider", "iconSizeLabel", 70.8, [&] { return settings.iconSize(); }, 70.0, "70px"},
        {"iconSizeSlider", "iconSizeLabel", 200, [&] { return settings.iconSize(); }, 128.0, "128px"},
        {"opacitySlider", "opacityLabel", 0.29, [&] { return settings.backgroundOpacity(); }, 0.29, "28%"},
        {"opacitySlider", "opacityLabel", 0.0, [&] { return settings.backgroundOpacity(); }, 0.1, "10%"},
        {"imageOpacitySlider", "imageOpacityLabel", 0.0, [&] { return settings.backgroundImageOpacity(); }, 0.0, "0%"},
        {"imageOpacitySlider", "imageOpacityLabel", 0.567, [&] { return settings.backgroundImageOpacity(); }, 0.567, "56%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.slider) + " " + std::to_string(c.moveTo));
        find<ValueSlider>(c.slider)->setDoubleValue(c.moveTo);
        EXPECT_EQ(c.stored(), c.expected);
        EXPECT_EQ(labelText(c.label), c.text);
    }
    // The icon size is still 128 from the second case, as the opacity cases don't touch it, and
    // the cell width follows from it.
    EXPECT_EQ(settings.cellWidth(), 164.0);
}

// A drag moves a slider through many values a second. Each one shows at once (label and store), but the file
// is written once per drag, when it comes to rest, and the tray menu hears of it once: until then the file
// keeps what it had before the drag, so a kill loses at most the drag.
TEST_F(SettingsWindowTest, ADragShowsEveryStepAndIsWrittenOnceWhenItRests) {
    auto& settings = Settings::shared();
    struct Case {
        const char* slider;
        const char* label;
        std::vector<std::pair<double, double>> steps;  // moved to, then read back
        std::function<double()> stored;
        const char* key;
        QString lastText;
    };
    const std::vector<Case> cases = {
        {"iconSizeSlider", "iconSizeLabel", {{70, 70}, {80.5, 80}, {96, 96}, {101.7, 101}},
         [&] { return settings.iconSize(); }, "iconSize", "101px"},
        {"maxColumnsSlider", "maxColumnsLabel", {{9, 9}, {10, 10}, {11, 11}, {5, 5}},
         [&] { return double(settings.maxColumns()); }, "maxColumns", "5"},
        {"opacitySlider", "opacityLabel", {{0.8, 0.8}, {0.6, 0.6}, {0.42, 0.42}},
         [&] { return settings.backgroundOpacity(); }, "backgroundOpacity", "42%"},
        {"imageOpacitySlider", "imageOpacityLabel", {{0.9, 0.9}, {0.3, 0.3}, {0.25, 0.25}},
         [&] { return settings.backgroundImageOpacity(); }, "backgroundImageOpacity", "25%"},
    };
    // persistent() is what has reached the file, while the getters in the table already return the
    // value being dragged.
    auto domain = desktop.preferences->domain(build::bundleIdentifier);
    settings.setLanguage("en");  // written at once, before any drag
    int notices = 0;
    auto observer = NotificationCenter::defaultCenter().addObserver(Settings::changedNotification, [&] { ++notices; });

    // In the second pass each row ends on the value the first pass has already written, and one
    // more write is still expected: having moved is what counts, not differing from the file.
    for (bool released : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.slider) + (released ? " dragged with the mouse" : " moved with the keys"));
            auto* slider = find<ValueSlider>(c.slider);
            // Taken anew for each row, since the rows before it have written their own keys.
            const auto before = domain->persistent();
            const auto writes = domain->writeCount();
            notices = 0;
            // Marks the slider as held, as a mouse press does. Without it the steps look like key
            // presses, and only a quiet spell can tell that the move has ended.
            if (released) slider->setSliderDown(true);
            for (const auto& [moveTo, readBack] : c.steps) {
                slider->setDoubleValue(moveTo);
                EXPECT_DOUBLE_EQ(c.stored(), readBack);
                // Too short a pause to count as rest: four steps add up to 0.2 simulated seconds,
                // and nothing may be written in that time.
                desktop.scheduler->advance(0.05);
            }
            EXPECT_EQ(labelText(c.label), c.lastText);
            EXPECT_EQ(domain->persistent(), before) << "nothing of the drag is in the file yet";
            EXPECT_EQ(domain->writeCount(), writes);
            EXPECT_EQ(notices, 0);

            if (released) slider->setSliderDown(false);
            // Half a second must be enough for both endings, the released mouse and the keys left
            // alone.
            desktop.scheduler->advance(0.5);
            EXPECT_EQ(domain->writeCount(), writes + 1);
            ASSERT_TRUE(domain->persistent().count(c.key));
            // The file gets the value as stored, not as moved to: 101 for the last icon size step
            // of 101.7.
            EXPECT_EQ(domain->persistent().at(c.key).get<double>(), c.stored());
            // The drag's key is written beside the ones already there and must not displace them.
            EXPECT_EQ(domain->persistent().at("language"), "en");
            EXPECT_EQ(notices, 1);
        }
    }
}

TEST_F(SettingsWindowTest, IconsPerRowStopsOnlyOnWholeTickMarks) {
    auto* slider = find<ValueSlider>("maxColumnsSlider");
    EXPECT_NE(slider->tickPosition(), QSlider::NoTicks);
    EXPECT_EQ(slider->maximum() - slider->minimum() + 1, 9) << "one stop per tick mark";
    std::vector<std::int64_t> seen;
    // Walks the raw integer positions of the slider; each must store the next whole number, from 4
    // to 12.
    for (int position = slider->minimum(); position <= slider->maximum(); ++position) {
        slider->setValue(position);
        seen.push_back(Settings::shared().maxColumns());
    }
    EXPECT_EQ(seen, (std::vector<std::int64_t>{4, 5, 6, 7, 8, 9, 10, 11, 12}));
    // The column count goes to the nearest stop, 6.6 to 7, unlike the icon size, which is cut.
    slider->setDoubleValue(6.6);
    EXPECT_EQ(Settings::shared().maxColumns(), 7);
    EXPECT_EQ(labelText("maxColumnsLabel"), "7");
}

TEST_F(SettingsWindowTest, ColourKeepsOnlyRedGreenBlue) {
    // The alpha of 100 is dropped: the stored colour is fully opaque, and no key is written for
    // alpha.
    find<ColorWell>("colorWell")->setColor(QColor(255, 0, 0, 100));
    EXPECT_EQ(Settings::shared().backgroundColor(), (Color{1.0, 0.0, 0.0, 1.0}));
    EXPECT_FALSE(desktop.preferences->standard()->hasValue("backgroundColorA"));
    // Switching the language rebuilds the rows from Settings, so the well now shows the stored
    // colour and not the one it was given.
    find<QComboBox>("languagePopup")->setCurrentIndex(1);
    EXPECT_EQ(find<ColorWell>("colorWell")->color(), QColor(255, 0, 0, 255)) << "rebuilt opaque";
}

TEST_F(SettingsWindowTest, PictureIsChosenAsAnAbsolutePathAndCleared) {
    std::vector<std::string> titles;
    std::optional<std::string> answer = "/srv/pictures/beach.png";
    // Takes the place of the file dialog. `answer` is captured by reference, so changing it
    // decides what the next click returns; an empty optional means cancelled.
    controller->chooseImageFile = [&](const std::string& title) {
        titles.push_back(title);
        return answer;
    };
    auto* select = find<QPushButton>("selectImageButton");
    select->click();
    EXPECT_EQ(titles, std::vector<std::string>{L10n::selectImageTitle()});
    EXPECT_EQ(Settings::shared().backgroundImagePath(), "/srv/pictures/beach.png");
    EXPECT_EQ(labelText("imagePathLabel"), "beach.png");

    answer.reset();  // cancelled
    select->click();
    EXPECT_EQ(Settings::shared().backgroundImagePath(), "/srv/pictures/beach.png");

    // A relative answer is resolved against the current directory before it is stored, so the path
    // doesn't depend on where a later launch starts.
    answer = "relative/sea.jpg";
    select->click();
    EXPECT_EQ(Settings::shared().backgroundImagePath(),
              QDir::current().absoluteFilePath("relative/sea.jpg").toStdString());

    find<QPushButton>("clearImageButton")->click();
    // Clearing stores an empty string and keeps the key, so the value is present but names no
    // picture.
    EXPECT_TRUE(desktop.preferences->standard()->hasValue("backgroundImagePath"));
    EXPECT_EQ(Settings::shared().backgroundImagePath(), "");
    EXPECT_EQ(labelText("imagePathLabel").toStdString(), L10n::noImage());
}

TEST_F(SettingsWindowTest, TheFileDialogOffersImagesOnly) {
    auto filter = SettingsWindowController::imageFileFilter();
    EXPECT_TRUE(filter.contains("*.png"));
    EXPECT_TRUE(filter.contains("*.jpg"));
    // Neither form of an "all files" pattern may appear.
    EXPECT_FALSE(filter.contains("*.*"));
    EXPECT_FALSE(filter.contains("(*)"));
}

TEST_F(SettingsWindowTest, LanguageSwitchRetitlesAndRebuildsWithTheSameValues) {
    // Three values away from their defaults, so that rows rebuilt from defaults instead of
    // Settings would show.
    find<ValueSlider>("iconSizeSlider")->setDoubleValue(70.8);
    find<ValueSlider>("opacitySlider")->setDoubleValue(0.29);
    find<QComboBox>("switcherModifierPopup")->setCurrentIndex(1);
    QPointer<QWidget> oldSlider = find<ValueSlider>("iconSizeSlider");
    // Fetched while Japanese is still the language; after the switch the same call returns the
    // English text.
    auto japaneseLabel = L10n::iconSize();

    find<QComboBox>("languagePopup")->setCurrentIndex(1);
    // Replaced rows may linger until deferred deletions run, and the checks on the old slider and
    // on the number of sliders need them gone.
    flushDeletes();
    EXPECT_EQ(Settings::shared().language(), "en");
    EXPECT_TRUE(oldSlider.isNull()) << "the rows are rebuilt, not relabelled";
    EXPECT_EQ(controller->window()->windowTitle().toStdString(), L10n::settings());
    EXPECT_TRUE(hasLabel(L10n::iconSize()));
    EXPECT_FALSE(hasLabel(japaneseLabel));
    EXPECT_EQ(find<QComboBox>("languagePopup")->currentText(), "English");
    EXPECT_EQ(labelText("iconSizeLabel"), "70px");
    EXPECT_EQ(labelText("opacityLabel"), "28%");
    EXPECT_EQ(find<QComboBox>("switcherModifierPopup")->currentText(), "Alt");
    EXPECT_EQ(controller->window()->findChildren<ValueSlider*>("iconSizeSlider").size(), 1);
}

TEST_F(SettingsWindowTest, LaunchAtLoginShowsWhatTheServiceDid) {
    auto* box = find<QCheckBox>("launchAtLoginCheckbox");
    // The click turns the box on, but the service then reports that approval is pending, so the
    // box is set back to the real state.
    desktop.loginItems->statusAfterRegister = platform::LoginItemStatus::requiresApproval;
    box->click();
    EXPECT_FALSE(box->isChecked()) << "approval pending springs back";
    // Setting the box back must not act as another click: registration is asked for just once.
    EXPECT_EQ(desktop.loginItems->registerCalls, 1);

    desktop.loginItems->statusAfterRegister = platform::LoginItemStatus::enabled;
    box->click();
    EXPECT_TRUE(box->isChecked());

    // Unregistering now fails, so the item is still enabled and the box has to return to checked,
    // with the error logged once.
    desktop.loginItems->unregisterError = "busy";
    box->click();
    EXPECT_TRUE(box->isChecked()) << "a failed unregistration leaves it on";
    EXPECT_EQ(desktop.log->count("[Pavlune] ログイン項目の変更に失敗: busy"), 1u);
}

TEST_F(SettingsWindowTest, CheckboxesAndModifierWriteAtOnce) {
    find<QCheckBox>("numberShortcutsCheckbox")->click();
    EXPECT_FALSE(Settings::shared().showNumberShortcuts());
    find<QComboBox>("switcherModifierPopup")->setCurrentIndex(1);
    EXPECT_EQ(Settings::shared().switcherModifier(), "alt");
    auto* strip = find<QCheckBox>("windowStripCheckbox");
    EXPECT_TRUE(strip->isChecked()) << "the window strip is on by default";
    strip->click();
    EXPECT_FALSE(Settings::shared().windowStrip());
    auto* monitor = find<QComboBox>("panelMonitorPopup");
    EXPECT_EQ(monitor->currentIndex(), 0) << "the focused window's monitor by default";
    // Index 0 comes last because the popup starts there: choosing the current index again changes
    // nothing and would test nothing.
    for (auto [index, expected] : {std::pair{1, platform::PanelMonitor::pointer}, std::pair{2, platform::PanelMonitor::primary},
                                   std::pair{0, platform::PanelMonitor::focusedWindow}}) {
        monitor->setCurrentIndex(index);
        EXPECT_EQ(Settings::shared().panelMonitor(), expected);
    }
}

TEST_F(SettingsWindowTest, ShowingAgainKeepsTheWindowAndItsRows) {
    controller->showWindow();
    QPointer<QWidget> slider = find<ValueSlider>("iconSizeSlider");
    auto* window = controller->window();
    window->close();
    EXPECT_FALSE(window->isVisible());
    controller->showWindow();
    // Had the second showing rebuilt the rows, this flush would delete the old slider and turn its
    // pointer null.
    flushDeletes();
    EXPECT_EQ(controller->window(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(slider.isNull());
}

TEST_F(SettingsWindowTest, StoredValuesOutOfRangeOpenSafely) {
    // The values have to be in place before a controller builds its rows, so the fixture's own one
    // is dropped first.
    controller.reset();
    auto domain = desktop.preferences->standard();
    // Written straight into the domain, past the setters of Settings that would limit them.
    domain->set("iconSize", 1e300);
    domain->set("backgroundOpacity", std::nan(""));
    domain->set("backgroundImagePath", "/pictures/holiday/");
    controller = std::make_unique<SettingsWindowController>(loginSwitch());
    // The slider stops at its maximum, while the label is made from the stored number: 1e300 fits
    // no integer and shows as 0, and so does NaN.
    EXPECT_EQ(find<ValueSlider>("iconSizeSlider")->doubleValue(), 128.0);
    EXPECT_EQ(labelText("iconSizeLabel"), "0px");
    EXPECT_EQ(labelText("opacityLabel"), "0%");
    // The trailing slash is ignored, so the last named part of the path is shown.
    EXPECT_EQ(labelText("imagePathLabel"), "holiday");
}

}  // namespace
}  // namespace pavlune
