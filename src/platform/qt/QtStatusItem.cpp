// Tray icon, tooltip and menu over QSystemTrayIcon.
#include "platform/qt/QtStatusItem.h"

#include <QAction>
#include <QCursor>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include "platform/Log.h"

namespace pavlune::platform::qt {

namespace {

// An open popup menu has no focus widget, so Qt's shortcut map never sees its actions' shortcuts; the menu
// matches key presses against them itself.
class MenuKeyEquivalents : public QObject {
public:
    explicit MenuKeyEquivalents(QMenu* menu) : QObject(menu), menu_(menu) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != menu_ || event->type() != QEvent::KeyPress) return false;
        const QKeySequence pressed(static_cast<QKeyEvent*>(event)->keyCombination());
        for (QAction* action : menu_->actions()) {
            if (action->isSeparator() || !action->isEnabled() || action->shortcut().isEmpty()) continue;
            if (action->shortcut().matches(pressed) != QKeySequence::ExactMatch) continue;
            menu_->hide();
            action->trigger();
            return true;
        }
        return false;
    }

private:
    QMenu* menu_;
};

}  // namespace

QtStatusItem::QtStatusItem(const std::string& autosaveName) : tray_(std::make_unique<QSystemTrayIcon>()) {
    tray_->setObjectName(QString::fromStdString(autosaveName));
    // A left click opens the menu too, as a status item in a menu bar does.
    QObject::connect(tray_.get(), &QSystemTrayIcon::activated, tray_.get(), [this](QSystemTrayIcon::ActivationReason why) {
        if (why == QSystemTrayIcon::Trigger && menu_) menu_->popup(QCursor::pos());
    });
}

QtStatusItem::~QtStatusItem() {
    tray_->hide();
    delete menu_.data();
}

QIcon QtStatusItem::icon(platform::StatusIcon which) {
    QSvgRenderer renderer(QString(which == platform::StatusIcon::warning ? ":/pavlune/status-warning.svg"
                                                                          : ":/pavlune/status-grid.svg"));
    QIcon result;
    for (int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        painter.end();
        result.addPixmap(pixmap);
    }
    return result;
}

QKeySequence QtStatusItem::shortcut(const std::string& keyEquivalent) {
    if (keyEquivalent.empty()) return {};
    return QKeySequence(QStringLiteral("Ctrl+") + QString::fromStdString(keyEquivalent).toUpper());
}

void QtStatusItem::setIcon(platform::StatusIcon which, const std::string& accessibilityDescription) {
    tray_->setIcon(icon(which));
    accessibilityDescription_ = accessibilityDescription;
    // Shown once it has something to show.
    if (!tray_->isVisible()) {
        // Without a tray the icon, its menu and its warnings go nowhere: say so once, where a user would look.
        if (!QSystemTrayIcon::isSystemTrayAvailable()) {
            platform::log("[Pavlune] No system tray is running, so Pavlune's icon and its menu cannot be shown; "
                          "the switcher itself works");
        }
        tray_->show();
    }
}

void QtStatusItem::setToolTip(const std::string& toolTip) { tray_->setToolTip(QString::fromStdString(toolTip)); }

void QtStatusItem::setMenu(std::vector<platform::MenuItem> items) {
    // One menu for the icon's life, its entries replaced: a tray host reaching the menu over D-Bus talks to an
    // object Qt made for that menu, and replacing the menu deletes that object even while a call to it waits in the
    // event queue (seen: a crash inside QtDBus while an alert's own event loop ran).
    if (!menu_) {
        menu_ = new QMenu();
        menu_->installEventFilter(new MenuKeyEquivalents(menu_));
        tray_->setContextMenu(menu_);
    }
    for (QAction* old : menu_->actions()) {
        menu_->removeAction(old);
        // The entry whose action is running right now may be one of them.
        old->deleteLater();
    }
    for (auto& item : items) {
        if (item.isSeparator) {
            menu_->addSeparator();
            continue;
        }
        auto* action = menu_->addAction(QString::fromStdString(item.title));
        action->setShortcut(shortcut(item.keyEquivalent));
        // Key equivalents act while the menu is open, never globally.
        action->setShortcutContext(Qt::WidgetShortcut);
        QObject::connect(action, &QAction::triggered, action, [onSelect = std::move(item.onSelect)] {
            if (onSelect) onSelect();
        });
    }
}

}  // namespace pavlune::platform::qt
