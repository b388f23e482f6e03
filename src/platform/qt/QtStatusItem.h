// A status item shown as a tray icon (StatusNotifierItem or XEmbed) with a context menu.
#pragma once

#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <memory>

#include "platform/StatusItem.h"

namespace pavlune::platform::qt {

class QtStatusItem : public platform::StatusItem {
public:
    // The tray has no notion of a remembered position; the name only labels the icon object.
    explicit QtStatusItem(const std::string& autosaveName);
    ~QtStatusItem() override;

    void setIcon(platform::StatusIcon icon, const std::string& accessibilityDescription) override;
    void setToolTip(const std::string& toolTip) override;
    void setMenu(std::vector<platform::MenuItem> items) override;

    QSystemTrayIcon& trayIcon() { return *tray_; }
    QMenu* menu() const { return menu_; }
    // Tray protocols carry no separate description; it is kept for the item's owner.
    const std::string& accessibilityDescription() const { return accessibilityDescription_; }

    // One of our two tray icons, rendered from the bundled SVG at the usual tray sizes.
    static QIcon icon(platform::StatusIcon icon);
    // A menu key equivalent with the usual modifier ("," → Ctrl+,); empty for none.
    static QKeySequence shortcut(const std::string& keyEquivalent);

private:
    std::unique_ptr<QSystemTrayIcon> tray_;
    QPointer<QMenu> menu_;
    std::string accessibilityDescription_;
};

}  // namespace pavlune::platform::qt
