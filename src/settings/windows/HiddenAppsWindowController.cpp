// Hidden-applications editor window and its checkbox writes.
#include "settings/windows/HiddenAppsWindowController.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "model/MruOrder.h"
#include "model/NameCollation.h"
#include "platform/Services.h"
#include "settings/L10n.h"
#include "settings/Settings.h"
#include "ui/QtImage.h"

namespace pavlune {

namespace {

// Builds a window with one checkbox for each running regular application and turns each click into
// a rewrite of the stored list. Opening collects and sorts the applications, then ticks those
// whose key is in the settings. Each checkbox carries its key in this property, which the click
// handler reads back, so no table of rows is needed. After the write the handler calls
// onHiddenAppsChanged, which lets the owner refresh its count.
constexpr const char* keyProperty = "hiddenAppKey";

QString qs(const std::string& text) { return QString::fromStdString(text); }

void setPixelFont(QWidget* widget, int pixels) {
    QFont font = widget->font();
    font.setPixelSize(pixels);
    widget->setFont(font);
}

}  // namespace

HiddenAppsWindowController::HiddenAppsWindowController() = default;
HiddenAppsWindowController::~HiddenAppsWindowController() = default;

// Skips null entries, applications whose activation policy is not regular and those
// AppInfo::from() makes no record of. Without a workspace service the list is empty and the editor
// opens without rows.
std::vector<AppInfo> HiddenAppsWindowController::listedApplications() {
    std::vector<AppInfo> records;
    auto workspace = platform::services().workspace;
    if (!workspace) return records;
    for (const auto& app : workspace->runningApplications()) {
        if (!app || app->activationPolicy() != platform::ActivationPolicy::regular) continue;
        if (auto record = AppInfo::from(*app)) records.push_back(std::move(*record));
    }
    const auto& collation = NameCollation::shared();
    // The stable sort keeps applications with equal names in the order the workspace reported
    // them.
    std::stable_sort(records.begin(), records.end(), [&](const AppInfo& a, const AppInfo& b) {
        return collation.compare(a.name, b.name) < 0;
    });
    return records;
}

// Counts stored keys, not ticked rows. A hidden application that is not running still counts, so
// the number can be higher than the ticks in the editor.
std::string HiddenAppsWindowController::countText(const std::vector<std::string>& hiddenApps) {
    return hiddenApps.empty() ? L10n::noHiddenApps() : std::to_string(hiddenApps.size());
}

void HiddenAppsWindowController::openHiddenAppsEditor() {
    // A visible editor is raised without a rebuild, so applications started since it opened are
    // not listed until it is closed and opened again.
    if (window_ && window_->isVisible()) {
        window_->raise();
        window_->activateWindow();
        return;
    }
    auto window = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                                         Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);
    window->setObjectName("hiddenAppsWindow");
    window->setWindowTitle(qs(L10n::hiddenAppsWindowTitle()));
    window->resize(360, 420);
    window->setMinimumSize(300, 300);
    // Centres the frame in the area free of panels and docks. In an area of 1920 by 1040 at the
    // origin, a 360 by 420 frame lands at 780, 310. With no screen the window keeps its default
    // position.
    if (auto* screen = QGuiApplication::primaryScreen()) {
        auto frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    // The earlier, closed window goes once the new one is in place.
    window_ = std::move(window);
    buildHiddenAppsEditorContent(window_.get());
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void HiddenAppsWindowController::buildHiddenAppsEditorContent(QWidget* window) {
    if (!window) return;
    // The old layout has to go first, since Qt refuses to install a second one on a widget. Only
    // direct children are collected because each deletes its own descendants; a recursive list
    // would hold pointers already freed.
    delete window->layout();
    for (auto* child : window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete child;

    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);

    auto* description = new QLabel(qs(L10n::hiddenAppsDescription()));
    description->setObjectName("hiddenAppsDescription");
    description->setWordWrap(true);
    description->setContentsMargins(4, 0, 4, 0);
    setPixelFont(description, 12);
    auto palette = description->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    description->setPalette(palette);
    layout->addWidget(description);

    auto* scroll = new QScrollArea();
    scroll->setObjectName("hiddenAppsScrollView");
    scroll->setFrameShape(QFrame::StyledPanel);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* list = new QWidget();
    list->setObjectName("hiddenAppsList");
    auto* rows = new QVBoxLayout(list);
    rows->setSpacing(4);
    rows->setContentsMargins(8, 8, 8, 8);
    rows->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    scroll->setWidget(list);
    // The stretch gives the list all the height the description leaves over when the window grows.
    layout->addWidget(scroll, 1);

    auto hidden = Settings::shared().hiddenApps();
    for (const auto& app : listedApplications()) {
        // Rows are matched by the same MruOrder key that the click handler stores, not by the
        // displayed name.
        auto key = MruOrder::mruKey(app);
        auto* row = new QWidget();
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(8);

        auto* checkbox = new QCheckBox();
        checkbox->setProperty(keyProperty, qs(key));
        checkbox->setChecked(std::find(hidden.begin(), hidden.end(), key) != hidden.end());
        // clicked reports user clicks and not setChecked(), so the initial tick writes nothing.
        // The checkbox is also the context object, which ends the connection when the row is
        // destroyed.
        QObject::connect(checkbox, &QCheckBox::clicked, checkbox, [this, checkbox] { hiddenAppCheckboxChanged(checkbox); });

        auto* icon = new QLabel();
        icon->setObjectName("hiddenAppIcon");
        icon->setFixedSize(20, 20);
        // Whatever kind the workspace hands out (on X11: theme icons, files, window pixels); an icon no view
        // can draw leaves the square empty.
        if (app.icon) {
            if (auto drawable = QtImage::iconFor(*app.icon)) icon->setPixmap(drawable->pixmap(20, 20));
        }

        auto* name = new QLabel(qs(app.name));
        name->setObjectName("hiddenAppName");
        setPixelFont(name, 13);

        rowLayout->addWidget(checkbox);
        rowLayout->addWidget(icon);
        rowLayout->addWidget(name);
        rowLayout->addStretch(1);
        rows->addWidget(row);
    }
}

void HiddenAppsWindowController::hiddenAppCheckboxChanged(QCheckBox* checkbox) {
    if (!checkbox) return;
    auto keyValue = checkbox->property(keyProperty);
    if (!keyValue.isValid()) return;
    auto key = keyValue.toString().toStdString();
    auto& settings = Settings::shared();
    // The list is read afresh for each click and only this key changes, so hidden applications
    // that are not running keep their entries. With A and B stored and only A running, unticking A
    // leaves B. Adding checks for a duplicate first; removing erases every copy.
    auto hidden = settings.hiddenApps();
    if (checkbox->checkState() == Qt::Checked) {
        if (std::find(hidden.begin(), hidden.end(), key) == hidden.end()) hidden.push_back(key);
    } else {
        hidden.erase(std::remove(hidden.begin(), hidden.end(), key), hidden.end());
    }
    settings.setHiddenApps(hidden);
    // Called after the write, so a listener that reads the settings sees the new list.
    if (onHiddenAppsChanged) onHiddenAppsChanged();
}

}  // namespace pavlune
