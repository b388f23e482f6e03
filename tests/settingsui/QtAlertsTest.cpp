// The alert adapter: which button an answer names, including an alert closed without one.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>

#include <functional>

#include "platform/qt/QtAlerts.h"

namespace pavlune {
namespace {

using platform::qt::QtAlerts;

// Runs the alert and answers it, once it is up, the way `answer` does.
int answered(const platform::Alert& alert, std::function<void(QMessageBox&)> answer) {
    QTimer::singleShot(0, [answer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_TRUE(box);
        answer(*box);
    });
    QtAlerts alerts;
    return alerts.runModal(alert);
}

TEST(QtAlertsTest, ClosingWithoutAButtonAnswersTheLastNeverTheFirst) {
    platform::Alert offer;
    offer.messageText = "A new version is available";
    offer.buttons = {"Update Now", "Later"};
    struct Case {
        const char* name;
        std::function<void(QMessageBox&)> answer;
        int expected;
    } cases[] = {
        {"the first button",
         [](QMessageBox& box) {
             for (auto* button : box.buttons()) {
                 if (button->text() == "Update Now") button->click();
             }
         },
         0},
        {"Escape",
         [](QMessageBox& box) {
             QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(&box, &escape);
         },
         1},
        {"the window closed", [](QMessageBox& box) { box.close(); }, 1},
        {"rejected", [](QMessageBox& box) { box.reject(); }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(answered(offer, c.answer), c.expected);
    }
    // One button: closing it is that button.
    platform::Alert notice;
    notice.messageText = "Done";
    EXPECT_EQ(answered(notice, [](QMessageBox& box) { box.close(); }), 0);
}

}  // namespace
}  // namespace pavlune
