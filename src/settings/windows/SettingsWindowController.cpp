// Settings window rows, their initial values and their write-back actions.
#include "settings/windows/SettingsWindowController.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QImageReader>
#include <QScreen>
#include <QScrollArea>
#include <QSignalBlocker>
#include <utility>
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "settings/L10n.h"

namespace pavlune {

namespace {

// Builds a fixed-size window of setting rows, fills each control from the stored settings and
// writes every change back as it happens. setupUI() creates a scrolling column and the add
// functions append to it in display order, each setting the initial value before connecting its
// handler. Slider handlers update their label at once and write in coalesced mode, and the release
// of the slider ends the run. A language change rebuilds the whole column, because the texts are
// fetched only when the controls are created. The launch-at-login box is different: it reflects
// the login service, not a stored setting.
constexpr int windowWidth = 420;
constexpr int windowHeight = 460;
constexpr int columnInset = 20;

QString qs(const std::string& text) { return QString::fromStdString(text); }

void setPixelFont(QWidget* widget, int pixels) {
    QFont font = widget->font();
    font.setPixelSize(pixels);
    widget->setFont(font);
}

// The colour is read from the palette once, while the label is being built, so it follows the
// theme in force at that moment.
QColor secondaryTextColor(const QWidget* widget) { return widget->palette().color(QPalette::PlaceholderText); }

// Cut towards zero; a value no label can show (hand-edited preferences) reads as 0.
QString wholeNumber(double value) {
    // The limit keeps the cast below within the range of long long, about 9.2e18; converting a
    // NaN, an infinity or a larger value would be undefined behaviour.
    if (!std::isfinite(value) || std::fabs(value) > 1e15) return QStringLiteral("0");
    return QString::number(static_cast<long long>(std::trunc(value)));
}

void centreOnScreen(QWidget* window) {
    // A window with no screen of its own falls back to the primary one; with no screen at all it
    // stays where it is.
    auto* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    auto frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

}  // namespace

SettingsWindowController::SettingsWindowController(LoginSwitch login)
    : settings(Settings::shared()),
      login_(std::move(login)),
      hiddenAppsWindow_(std::make_unique<HiddenAppsWindowController>()),
      window_(std::make_unique<QWidget>(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                                     Qt::WindowCloseButtonHint)) {
    window_->setObjectName("settingsWindow");
    window_->setFixedSize(windowWidth, windowHeight);
    window_->setWindowTitle(qs(L10n::settings()));
    // Closing only hides the window; it lives as long as the controller.
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    // setupUI() adds its content to this layout, so the layout must exist before the call at the
    // end. The margins are zero because the scrolled column brings its own inset.
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // The picker is a replaceable function, so a caller can supply the path without a dialog. A
    // cancelled dialog gives an empty path, which becomes nullopt, and selectBackgroundImage()
    // then leaves the setting alone.
    chooseImageFile = [this](const std::string& title) -> std::optional<std::string> {
        auto path = QFileDialog::getOpenFileName(window_.get(), qs(title), QString(), imageFileFilter());
        if (path.isEmpty()) return std::nullopt;
        return path.toStdString();
    };
    // Set before the editor can be opened, so that each click in it refreshes the count beside the
    // edit button.
    hiddenAppsWindow_->onHiddenAppsChanged = [this] { updateHiddenAppsCount(); };
    centreOnScreen(window_.get());
    setupUI();
}

SettingsWindowController::~SettingsWindowController() = default;

// Refreshes the title and centres the window again, but does not rebuild the rows: the controls
// keep the state they last had, even if a setting was changed elsewhere meanwhile.
void SettingsWindowController::showWindow() {
    window_->setWindowTitle(qs(L10n::settings()));
    centreOnScreen(window_.get());
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void SettingsWindowController::setupUI() {
    if (content_) {
        // The control that asked for the rebuild may still be on the call stack.
        content_->hide();
        window_->layout()->removeWidget(content_);
        // Detached at once although deletion waits for the event loop. A search of the window by
        // object name then finds only the new controls, not the old ones with the same names.
        content_->setParent(nullptr);
        content_->deleteLater();
    }
    auto* scroll = new QScrollArea();
    scroll->setObjectName("settingsScrollView");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->viewport()->setAutoFillBackground(false);
    auto* column = new QWidget();
    column->setAutoFillBackground(false);
    // Must be assigned before the first add function runs, since each of them appends to
    // stackView.
    stackView = new QVBoxLayout(column);
    stackView->setSpacing(16);
    stackView->setContentsMargins(columnInset, columnInset, columnInset, columnInset);
    stackView->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    scroll->setWidget(column);
    window_->layout()->addWidget(scroll);
    content_ = scroll;

    // The order of these calls is the order on screen. Each call also replaces the member pointer
    // to its control, so after a rebuild the handlers work on the new controls.
    addLanguageSection();
    addSeparator();
    addIconSizeRow();
    addMaxColumnsRow();
    addBackgroundColorRow();
    addBackgroundOpacityRow();
    addBackgroundImageRow();
    addBackgroundImagePathLabel();
    addImageOpacityRow();
    addHiddenAppsSection();
    addSeparator();
    addSwitcherModifierRow();
    addPanelMonitorRow();
    addNumberShortcutsCheckbox();
    addWindowStripCheckbox();
    addLaunchAtLoginCheckbox();
}

// Puts a label in a new row at the end of the column and returns the row's layout, to which the
// caller appends its controls from left to right.
QHBoxLayout* SettingsWindowController::addRow(const std::string& title) {
    auto* row = new QWidget();
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    auto* label = new QLabel(qs(title));
    setPixelFont(label, 13);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    layout->addWidget(label);
    stackView->addWidget(row, 0, Qt::AlignLeft);
    return layout;
}

QLabel* SettingsWindowController::valueLabel(const QString& text) {
    auto* label = new QLabel(text);
    // Digits of the default fonts are tabular, so the fixed width keeps the row still while dragging.
    setPixelFont(label, 13);
    label->setFixedWidth(50);
    return label;
}

// A slider writes its steps as one run (shown at once, written when the run rests); letting go ends the run.
void SettingsWindowController::keepDragTogether(ValueSlider* slider) {
    // Qt emits sliderReleased at the end of a mouse drag. Steps made with the keyboard or the
    // wheel do not pass here; their run is written when it comes to rest.
    QObject::connect(slider, &QSlider::sliderReleased, slider, [this] { settings.writePendingChanges(); });
}

void SettingsWindowController::addSeparator() {
    auto* line = new QFrame();
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    // Spans the column inside its insets: 420 - 2 * 20 = 380 pixels.
    line->setFixedWidth(windowWidth - 2 * columnInset);
    stackView->addWidget(line, 0, Qt::AlignLeft);
}

void SettingsWindowController::addLanguageSection() {
    auto* row = addRow(L10n::language());
    languagePopup = new QComboBox();
    languagePopup->setObjectName("languagePopup");
    // Each language is named in itself, so users can find their own whatever the current one is.
    // The item data holds the raw value that is stored.
    languagePopup->addItem(QStringLiteral("日本語"), QStringLiteral("ja"));
    languagePopup->addItem(QStringLiteral("English"), QStringLiteral("en"));
    // The index is set before the signal is connected. Otherwise showing a stored "en" would run
    // languageChanged(), which rebuilds the column and would come back here again. Any value other
    // than "en" shows the first item.
    languagePopup->setCurrentIndex(settings.language() == "en" ? 1 : 0);
    QObject::connect(languagePopup, &QComboBox::currentIndexChanged, languagePopup, [this] { languageChanged(); });
    row->addWidget(languagePopup);
}

void SettingsWindowController::addIconSizeRow() {
    auto* row = addRow(L10n::iconSize());
    // Tenths of a point: the stored size is whole, the slider itself moves freely.
    iconSizeSlider = new ValueSlider(32, 128, 10);
    iconSizeSlider->setObjectName("iconSizeSlider");
    iconSizeSlider->setFixedWidth(150);
    iconSizeSlider->setTracking(true);
    iconSizeSlider->setDoubleValue(settings.iconSize());
    iconSizeLabel = valueLabel(pixelsText(settings.iconSize()));
    iconSizeLabel->setObjectName("iconSizeLabel");
    keepDragTogether(iconSizeSlider);
    // Attached after the initial value is set, so filling the row cannot write the setting back.
    // The other slider rows keep the same order.
    iconSizeSlider->onValueChanged = [this](double) { iconSizeChanged(); };
    row->addWidget(iconSizeSlider);
    row->addWidget(iconSizeLabel);
}

void SettingsWindowController::addMaxColumnsRow() {
    auto* row = addRow(L10n::maxColumns());
    // The range matches the clamp in Settings::setMaxColumns(); if one changes, the other has to
    // follow, or the label could show a number that is not the one stored.
    maxColumnsSlider = new ValueSlider(4, 12, 1);
    maxColumnsSlider->setObjectName("maxColumnsSlider");
    maxColumnsSlider->setFixedWidth(150);
    maxColumnsSlider->setTickPosition(QSlider::TicksBelow);
    maxColumnsSlider->setTickInterval(1);
    maxColumnsSlider->setDoubleValue(static_cast<double>(settings.maxColumns()));
    maxColumnsLabel = valueLabel(QString::number(settings.maxColumns()));
    maxColumnsLabel->setObjectName("maxColumnsLabel");
    keepDragTogether(maxColumnsSlider);
    maxColumnsSlider->onValueChanged = [this](double) { maxColumnsChanged(); };
    row->addWidget(maxColumnsSlider);
    row->addWidget(maxColumnsLabel);
}

void SettingsWindowController::addBackgroundColorRow() {
    auto* row = addRow(L10n::backgroundColor());
    colorWell = new ColorWell();
    colorWell->setObjectName("colorWell");
    colorWell->setFixedSize(44, 28);
    auto color = settings.backgroundColor();
    // showColor() leaves onColorChanged alone, so displaying the stored colour is not taken for a
    // pick. No alpha is passed, which makes the swatch opaque.
    colorWell->showColor(QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
                                          static_cast<float>(color.blue)));
    colorWell->onColorChanged = [this](const QColor&) { backgroundColorChanged(); };
    row->addWidget(colorWell);
}

void SettingsWindowController::addBackgroundOpacityRow() {
    auto* row = addRow(L10n::backgroundOpacity());
    // The slider stops at 0.1, so the background cannot be dragged to full transparency, while the
    // image slider goes down to 0. The limit lives here only; the setter stores what it is given.
    opacitySlider = new ValueSlider(0.1, 1.0, 1000);
    opacitySlider->setObjectName("opacitySlider");
    opacitySlider->setFixedWidth(150);
    opacitySlider->setDoubleValue(settings.backgroundOpacity());
    opacityLabel = valueLabel(percentText(settings.backgroundOpacity()));
    opacityLabel->setObjectName("opacityLabel");
    keepDragTogether(opacitySlider);
    opacitySlider->onValueChanged = [this](double) { opacityChanged(); };
    row->addWidget(opacitySlider);
    row->addWidget(opacityLabel);
}

void SettingsWindowController::addBackgroundImageRow() {
    auto* row = addRow(L10n::backgroundImage());
    auto* select = new QPushButton(qs(L10n::selectImage()));
    select->setObjectName("selectImageButton");
    QObject::connect(select, &QPushButton::clicked, select, [this] { selectBackgroundImage(); });
    auto* clear = new QPushButton(qs(L10n::clearImage()));
    clear->setObjectName("clearImageButton");
    QObject::connect(clear, &QPushButton::clicked, clear, [this] { clearBackgroundImage(); });
    row->addWidget(select);
    row->addWidget(clear);
}

void SettingsWindowController::addBackgroundImagePathLabel() {
    imagePathLabel = new QLabel();
    imagePathLabel->setObjectName("imagePathLabel");
    setPixelFont(imagePathLabel, 11);
    auto palette = imagePathLabel->palette();
    palette.setColor(QPalette::WindowText, secondaryTextColor(imagePathLabel));
    imagePathLabel->setPalette(palette);
    // Font and width must be set before showImageName(), which measures the text with this font
    // and shortens it to this width.
    imagePathLabel->setFixedWidth(windowWidth - 2 * columnInset);
    showImageName();
    stackView->addWidget(imagePathLabel, 0, Qt::AlignLeft);
}

void SettingsWindowController::addImageOpacityRow() {
    auto* row = addRow(L10n::imageOpacity());
    imageOpacitySlider = new ValueSlider(0.0, 1.0, 1000);
    imageOpacitySlider->setObjectName("imageOpacitySlider");
    imageOpacitySlider->setFixedWidth(150);
    imageOpacitySlider->setDoubleValue(settings.backgroundImageOpacity());
    imageOpacityLabel = valueLabel(percentText(settings.backgroundImageOpacity()));
    imageOpacityLabel->setObjectName("imageOpacityLabel");
    keepDragTogether(imageOpacitySlider);
    imageOpacitySlider->onValueChanged = [this](double) { imageOpacityChanged(); };
    row->addWidget(imageOpacitySlider);
    row->addWidget(imageOpacityLabel);
}

void SettingsWindowController::addHiddenAppsSection() {
    auto* row = addRow(L10n::hiddenApps());
    auto* edit = new QPushButton(qs(L10n::editHiddenApps()));
    edit->setObjectName("editHiddenAppsButton");
    // The controller's own method is called instead of the editor directly, which keeps the editor
    // object out of the button's connection.
    QObject::connect(edit, &QPushButton::clicked, edit, [this] { openHiddenAppsEditor(); });
    hiddenAppsCountLabel = new QLabel();
    hiddenAppsCountLabel->setObjectName("hiddenAppsCountLabel");
    setPixelFont(hiddenAppsCountLabel, 11);
    auto palette = hiddenAppsCountLabel->palette();
    palette.setColor(QPalette::WindowText, secondaryTextColor(hiddenAppsCountLabel));
    hiddenAppsCountLabel->setPalette(palette);
    // The label has to be assigned first, because updateHiddenAppsCount() does nothing while the
    // pointer is null.
    updateHiddenAppsCount();
    row->addWidget(edit);
    row->addWidget(hiddenAppsCountLabel);
}

void SettingsWindowController::addSwitcherModifierRow() {
    auto* row = addRow(L10n::switcherModifier());
    switcherModifierPopup = new QComboBox();
    switcherModifierPopup->setObjectName("switcherModifierPopup");
    switcherModifierPopup->addItem(QStringLiteral("Super"), QStringLiteral("super"));
    switcherModifierPopup->addItem(QStringLiteral("Alt"), QStringLiteral("alt"));
    // The getter returns only "alt" or "super", so the two indexes cover every case. The signal is
    // connected afterwards so that the preselection does not write.
    switcherModifierPopup->setCurrentIndex(settings.switcherModifier() == "alt" ? 1 : 0);
    QObject::connect(switcherModifierPopup, &QComboBox::currentIndexChanged, switcherModifierPopup,
                     [this] { switcherModifierChanged(); });
    row->addWidget(switcherModifierPopup);
}

void SettingsWindowController::addNumberShortcutsCheckbox() {
    numberShortcutsCheckbox = new QCheckBox(qs(L10n::numberShortcuts()));
    numberShortcutsCheckbox->setObjectName("numberShortcutsCheckbox");
    numberShortcutsCheckbox->setChecked(settings.showNumberShortcuts());
    // clicked is used instead of toggled so that only the user's action writes the setting, not a
    // setChecked() from code.
    QObject::connect(numberShortcutsCheckbox, &QCheckBox::clicked, numberShortcutsCheckbox,
                     [this] { numberShortcutsChanged(); });
    stackView->addWidget(numberShortcutsCheckbox, 0, Qt::AlignLeft);
}

void SettingsWindowController::addWindowStripCheckbox() {
    windowStripCheckbox = new QCheckBox(qs(L10n::windowStrip()));
    windowStripCheckbox->setObjectName("windowStripCheckbox");
    windowStripCheckbox->setChecked(settings.windowStrip());
    QObject::connect(windowStripCheckbox, &QCheckBox::clicked, windowStripCheckbox, [this] { windowStripChanged(); });
    stackView->addWidget(windowStripCheckbox, 0, Qt::AlignLeft);
}

void SettingsWindowController::addPanelMonitorRow() {
    auto* row = addRow(L10n::panelMonitor());
    panelMonitorPopup = new QComboBox();
    panelMonitorPopup->setObjectName("panelMonitorPopup");
    for (auto [monitor, text] : {std::pair{platform::PanelMonitor::focusedWindow, L10n::panelMonitorFocusedWindow()},
                                 std::pair{platform::PanelMonitor::pointer, L10n::panelMonitorPointer()},
                                 std::pair{platform::PanelMonitor::primary, L10n::panelMonitorPrimary()}}) {
        // The stored name travels as item data, so panelMonitorChanged() does not depend on the
        // item order or the translated text. Its length is passed explicitly, which avoids relying
        // on a terminating zero.
        panelMonitorPopup->addItem(qs(text), QString::fromUtf8(platform::panelMonitorName(monitor).data(),
                                                               static_cast<int>(platform::panelMonitorName(monitor).size())));
        // The item just added is the last one, so its index is count() - 1. For a stored primary
        // monitor the third pass has a count of 3 and selects index 2.
        if (settings.panelMonitor() == monitor) panelMonitorPopup->setCurrentIndex(panelMonitorPopup->count() - 1);
    }
    // Connected only after the loop. A combo box selects its first item as soon as it is added,
    // and with the handler in place that would overwrite a stored pointer or primary choice with
    // the focused window.
    QObject::connect(panelMonitorPopup, &QComboBox::currentIndexChanged, panelMonitorPopup,
                     [this] { panelMonitorChanged(); });
    row->addWidget(panelMonitorPopup);
}

void SettingsWindowController::addLaunchAtLoginCheckbox() {
    launchAtLoginCheckbox = new QCheckBox(qs(L10n::launchAtLogin()));
    launchAtLoginCheckbox->setObjectName("launchAtLoginCheckbox");
    // The state is asked for at build time and not taken from Settings, so a rebuild picks up a
    // change made outside this window.
    launchAtLoginCheckbox->setChecked(isLaunchAtLoginEnabled());
    QObject::connect(launchAtLoginCheckbox, &QCheckBox::clicked, launchAtLoginCheckbox,
                     [this] { launchAtLoginChanged(); });
    stackView->addWidget(launchAtLoginCheckbox, 0, Qt::AlignLeft);
}

void SettingsWindowController::languageChanged() {
    auto value = languagePopup ? languagePopup->currentData().toString() : QString();
    if (value.isEmpty()) return;
    // The language must be stored before the title and rows are made, because L10n looks the
    // setting up at each call. setupUI() then replaces the popup whose signal is being handled,
    // which is why it defers deleting the old controls.
    settings.setLanguage(value.toStdString());
    window_->setWindowTitle(qs(L10n::settings()));
    setupUI();
}

void SettingsWindowController::iconSizeChanged() {
    // Fractions are cut, so a slider at 64.7 shows "64px" and stores 64. Label and setting use the
    // same cut value and therefore agree during a drag.
    auto size = std::trunc(iconSizeSlider->doubleValue());
    iconSizeLabel->setText(pixelsText(size));
    settings.setIconSize(size, Settings::Write::coalesced);
}

void SettingsWindowController::maxColumnsChanged() {
    // The slider works in doubles and the setting is an integer; the conversion cuts towards zero.
    auto columns = static_cast<std::int64_t>(std::trunc(maxColumnsSlider->doubleValue()));
    maxColumnsLabel->setText(QString::number(columns));
    settings.setMaxColumns(columns, Settings::Write::coalesced);
}

void SettingsWindowController::backgroundColorChanged() {
    // Converted to RGB before the components are read, whatever colour model the dialog used.
    // Alpha is passed along, but setBackgroundColor() does not store it.
    auto color = colorWell->color().toRgb();
    settings.setBackgroundColor(Color{color.redF(), color.greenF(), color.blueF(), color.alphaF()});
}

void SettingsWindowController::opacityChanged() {
    auto value = opacitySlider->doubleValue();
    opacityLabel->setText(percentText(value));
    // The full value is stored and only the label is cut: 0.856 is saved as it is and shown as
    // "85%".
    settings.setBackgroundOpacity(value, Settings::Write::coalesced);
}

void SettingsWindowController::imageOpacityChanged() {
    auto value = imageOpacitySlider->doubleValue();
    imageOpacityLabel->setText(percentText(value));
    settings.setBackgroundImageOpacity(value, Settings::Write::coalesced);
}

void SettingsWindowController::selectBackgroundImage() {
    if (!chooseImageFile) return;
    auto chosen = chooseImageFile(L10n::selectImageTitle());
    if (!chosen || chosen->empty()) return;
    // Stored as an absolute path, so that it still names the same file when the program is next
    // started from another working directory.
    settings.setBackgroundImagePath(QFileInfo(qs(*chosen)).absoluteFilePath().toStdString());
    showImageName();
}

void SettingsWindowController::clearBackgroundImage() {
    settings.setBackgroundImagePath("");
    showImageName();
}

void SettingsWindowController::switcherModifierChanged() {
    auto value = switcherModifierPopup ? switcherModifierPopup->currentData().toString() : QString();
    // A popup without a selection has no data, and the stored modifier then stays as it is.
    if (value.isEmpty()) return;
    settings.setSwitcherModifier(value.toStdString());
}

void SettingsWindowController::numberShortcutsChanged() {
    settings.setShowNumberShortcuts(numberShortcutsCheckbox->isChecked());
}

void SettingsWindowController::windowStripChanged() { settings.setWindowStrip(windowStripCheckbox->isChecked()); }

void SettingsWindowController::panelMonitorChanged() {
    const auto value = panelMonitorPopup ? panelMonitorPopup->currentData().toString().toStdString() : std::string();
    // A name that matches no monitor is ignored and the earlier choice stays stored.
    if (auto monitor = platform::panelMonitorNamed(value)) settings.setPanelMonitor(*monitor);
}

void SettingsWindowController::launchAtLoginChanged() {
    // Without a setEnabled function nothing is switched, and the lines below return the box to the
    // state reported by isLaunchAtLoginEnabled().
    if (login_.setEnabled) login_.setEnabled(launchAtLoginCheckbox->isChecked());
    // The box shows what the service did, not what was asked: approval pending or failure springs back.
    QSignalBlocker quiet(launchAtLoginCheckbox);
    launchAtLoginCheckbox->setChecked(isLaunchAtLoginEnabled());
}

void SettingsWindowController::openHiddenAppsEditor() { hiddenAppsWindow_->openHiddenAppsEditor(); }

void SettingsWindowController::updateHiddenAppsCount() {
    // The count is read from the settings again instead of being passed in, so the same function
    // serves the first display and each later change.
    if (hiddenAppsCountLabel) {
        hiddenAppsCountLabel->setText(qs(HiddenAppsWindowController::countText(settings.hiddenApps())));
    }
}

void SettingsWindowController::showImageName() {
    if (!imagePathLabel) return;
    auto name = qs(currentImageName());
    // The tooltip holds the whole name, since the label may show a shortened one. Cutting in the
    // middle keeps the start of the name and its extension readable.
    imagePathLabel->setToolTip(name);
    imagePathLabel->setText(
        QFontMetrics(imagePathLabel->font()).elidedText(name, Qt::ElideMiddle, imagePathLabel->width()));
}

std::string SettingsWindowController::currentImageName() const {
    // Trailing slashes are dropped first, because filename() returns nothing for a path that ends
    // in one: "/home/pics/" becomes "/home/pics" and then gives "pics". The size check keeps a
    // lone "/" intact.
    auto path = settings.backgroundImagePath();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.empty()) return L10n::noImage();
    return std::filesystem::path(path).filename().string();
}

// Lists the formats the installed Qt image plugins can read, so the dialog offers what can be
// loaded here. With png and jpg the result is "Images (*.png *.jpg)"; Qt expects the patterns
// separated by spaces inside the brackets.
QString SettingsWindowController::imageFileFilter() {
    QStringList patterns;
    for (const auto& format : QImageReader::supportedImageFormats()) {
        patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    }
    patterns.removeDuplicates();
    return QStringLiteral("Images (") + patterns.join(' ') + QStringLiteral(")");
}

QString SettingsWindowController::pixelsText(double value) {
    return wholeNumber(value) + QStringLiteral("px");
}

QString SettingsWindowController::percentText(double value) {
    // Scaled before cutting, since cutting the fraction first would leave 0 for everything below
    // 1: 0.856 becomes 85.6 and then "85%".
    return wholeNumber(value * 100.0) + QStringLiteral("%");
}

}  // namespace pavlune
