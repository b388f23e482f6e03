// Modal alerts as Qt message boxes: buttons left to right, the first one the default.
#include "platform/qt/QtAlerts.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <vector>

namespace pavlune::platform::qt {

int QtAlerts::runModal(const platform::Alert& alert) {
    QMessageBox box;
    box.setWindowTitle(QStringLiteral("Pavlune"));
    box.setText(QString::fromStdString(alert.messageText));
    box.setInformativeText(QString::fromStdString(alert.informativeText));
    switch (alert.style) {
    case platform::AlertStyle::informational: box.setIcon(QMessageBox::Information); break;
    case platform::AlertStyle::warning: box.setIcon(QMessageBox::Warning); break;
    case platform::AlertStyle::critical: box.setIcon(QMessageBox::Critical); break;
    }
    auto titles = alert.buttons;
    if (titles.empty()) titles.push_back("OK");
    std::vector<QAbstractButton*> buttons;
    for (std::size_t i = 0; i < titles.size(); ++i) {
        // The first button accepts; the others are ordered after it as the alert lists them.
        auto role = i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole;
        buttons.push_back(box.addButton(QString::fromStdString(titles[i]), role));
    }
    box.setDefaultButton(qobject_cast<QPushButton*>(buttons.front()));
    // Escape or the window's close button is the last button, the one that does nothing; never the first,
    // which acts ("Update Now", quitting a program).
    box.setEscapeButton(buttons.back());
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i]) return static_cast<int>(i);
    return static_cast<int>(buttons.size() - 1);
}

}  // namespace pavlune::platform::qt
