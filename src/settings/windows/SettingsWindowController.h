// The settings window: one scrolling column of rows, each writing its preference at once.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "settings/windows/ColorWell.h"
#include "settings/windows/HiddenAppsWindowController.h"
#include "settings/Settings.h"
#include "settings/windows/ValueSlider.h"

namespace pavlune {

// How the launch-at-login box reads and changes the login item; the application shell supplies it.
struct LoginSwitch {
    std::function<bool()> isEnabled;
    std::function<void(bool)> setEnabled;
};

class SettingsWindowController {
public:
    // Builds the window (hidden) and its content over the shared settings store.
    explicit SettingsWindowController(LoginSwitch login);
    ~SettingsWindowController();
    SettingsWindowController(const SettingsWindowController&) = delete;
    SettingsWindowController& operator=(const SettingsWindowController&) = delete;

    // Retitles, centres and shows the window in front, taking the focus from other applications.
    void showWindow();
    // (Re)builds every row from the stored values in the current language.
    void setupUI();
    // The picture label's text: the file name of the stored path, or the no-picture text.
    std::string currentImageName() const;

    QWidget* window() const { return window_.get(); }
    HiddenAppsWindowController& hiddenAppsEditor() { return *hiddenAppsWindow_; }

    // Asks the user for one image file; the default is a modal file dialog. Nothing when cancelled.
    std::function<std::optional<std::string>(const std::string& title)> chooseImageFile;

    // The file dialog's filter: image files only.
    static QString imageFileFilter();
    // Value label texts: whole pixels, and percent of a 0…1 value, both cut towards zero.
    static QString pixelsText(double value);
    static QString percentText(double value);

private:
    bool isLaunchAtLoginEnabled() const { return login_.isEnabled && login_.isEnabled(); }

    QHBoxLayout* addRow(const std::string& title);
    QLabel* valueLabel(const QString& text);
    void addSeparator();
    void keepDragTogether(ValueSlider* slider);
    void addLanguageSection();
    void addIconSizeRow();
    void addMaxColumnsRow();
    void addBackgroundColorRow();
    void addBackgroundOpacityRow();
    void addBackgroundImageRow();
    void addBackgroundImagePathLabel();
    void addImageOpacityRow();
    void addHiddenAppsSection();
    void addSwitcherModifierRow();
    void addNumberShortcutsCheckbox();
    void addWindowStripCheckbox();
    void addPanelMonitorRow();
    void addLaunchAtLoginCheckbox();

    void languageChanged();
    void iconSizeChanged();
    void maxColumnsChanged();
    void backgroundColorChanged();
    void opacityChanged();
    void selectBackgroundImage();
    void clearBackgroundImage();
    void imageOpacityChanged();
    void switcherModifierChanged();
    void numberShortcutsChanged();
    void windowStripChanged();
    void panelMonitorChanged();
    void launchAtLoginChanged();
    void openHiddenAppsEditor();
    void updateHiddenAppsCount();
    void showImageName();

    Settings& settings;
    LoginSwitch login_;
    QPointer<ValueSlider> iconSizeSlider;
    QPointer<QLabel> iconSizeLabel;
    QPointer<ValueSlider> maxColumnsSlider;
    QPointer<QLabel> maxColumnsLabel;
    QPointer<ColorWell> colorWell;
    QPointer<ValueSlider> opacitySlider;
    QPointer<QLabel> opacityLabel;
    QPointer<QLabel> imagePathLabel;
    QPointer<ValueSlider> imageOpacitySlider;
    QPointer<QLabel> imageOpacityLabel;
    QPointer<QCheckBox> numberShortcutsCheckbox;
    QPointer<QCheckBox> windowStripCheckbox;
    QPointer<QComboBox> panelMonitorPopup;
    QPointer<QCheckBox> launchAtLoginCheckbox;
    QPointer<QComboBox> languagePopup;
    QPointer<QComboBox> switcherModifierPopup;
    QPointer<QLabel> hiddenAppsCountLabel;
    std::unique_ptr<HiddenAppsWindowController> hiddenAppsWindow_;
    QPointer<QVBoxLayout> stackView;

    std::unique_ptr<QWidget> window_;
    QPointer<QWidget> content_;
};

}  // namespace pavlune
