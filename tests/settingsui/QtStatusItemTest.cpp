// The tray adapter: menu entries, shortcuts, actions, icons and menu replacement.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>

#include "platform/qt/QtStatusBar.h"
#include "platform/qt/QtStatusItem.h"

namespace pavlune {
namespace {

using platform::qt::QtStatusBar;
using platform::qt::QtStatusItem;

using platform::MenuItem;

// Feeds menus to the tray item as MenuItem lists, then reads back the QActions built from them,
// triggers them or sends key presses to the open menu. Callbacks append to a local vector, so a
// test can compare what ran and in which order. Replacement is watched through QPointers, which
// turn null when their object is destroyed, and icons are judged by their rendered pixels.
TEST(QtStatusItemTest, MenuShowsTitlesSeparatorsAndShortcutsAndRunsActions) {
    QtStatusBar bar;
    auto item = std::dynamic_pointer_cast<QtStatusItem>(bar.makeStatusItem("Pavlune"));
    ASSERT_TRUE(item);
    std::vector<std::string> chosen;
    item->setMenu({MenuItem{false, "設定...", ",", [&] { chosen.push_back("settings"); }},
                   MenuItem{true, "", "", nullptr},
                   MenuItem{false, "終了", "q", [&] { chosen.push_back("quit"); }},
                   MenuItem{false, "No action", "", nullptr}});
    // Actions come back in the order of the list above, one per entry, the separator included.
    auto actions = item->menu()->actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[0]->text(), "設定...");
    EXPECT_EQ(actions[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_TRUE(actions[3]->shortcut().isEmpty());
    EXPECT_EQ(item->trayIcon().contextMenu(), item->menu());
    // The separator and the entry without a callback are triggered too; they must do nothing, so
    // four triggers leave two names.
    for (auto* action : actions) action->trigger();
    EXPECT_EQ(chosen, (std::vector<std::string>{"settings", "quit"}));
}

// An open popup menu has no focus widget, so the key equivalents must be matched by the menu itself.
TEST(QtStatusItemTest, KeyEquivalentsActWhileTheMenuIsOpen) {
    QtStatusItem item("Pavlune");
    std::vector<std::string> chosen;
    item.setMenu({MenuItem{false, "設定...", ",", [&] { chosen.push_back("settings"); }},
                  MenuItem{true, "", "", nullptr},
                  MenuItem{false, "終了", "q", [&] { chosen.push_back("quit"); }}});
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::vector<std::string> expected;
    };
    // The modifiers must match exactly: plain Q and Ctrl+Shift+Q both leave "quit" unchosen.
    const Case cases[] = {
        {Qt::Key_Q, Qt::ControlModifier, {"quit"}},
        {Qt::Key_Comma, Qt::ControlModifier, {"settings"}},
        {Qt::Key_Q, Qt::NoModifier, {}},
        {Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier, {}},
    };
    for (const auto& c : cases) {
        chosen.clear();
        // popup() returns at once, unlike exec(), so the key can be sent from here while the menu
        // is up.
        item.menu()->popup({0, 0});
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
        QApplication::sendEvent(item.menu(), &press);
        EXPECT_EQ(chosen, c.expected) << QKeySequence(c.key | c.modifiers).toString().toStdString();
        EXPECT_EQ(item.menu()->isVisible(), c.expected.empty()) << "a chosen item closes the menu";
        // Cases without a match leave the menu open; hide it so that the next one starts from a
        // closed menu.
        item.menu()->hide();
    }
}

// A new menu replaces the entries of the one menu the tray was given: the tray host's D-Bus object for it stays.
TEST(QtStatusItemTest, ANewMenuReplacesTheOldEntries) {
    QtStatusItem item("Pavlune");
    item.setMenu({MenuItem{false, "About", "", nullptr}});
    QPointer<QMenu> menu = item.menu();
    QPointer<QAction> old = item.menu()->actions().front();
    item.setMenu({MenuItem{false, "Quit", "q", nullptr}});
    // No event loop runs here, so deletions requested with deleteLater() happen only when flushed
    // by hand.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
    EXPECT_EQ(item.menu(), menu.data());
    ASSERT_EQ(item.menu()->actions().size(), 1);
    EXPECT_EQ(item.menu()->actions()[0]->text(), "Quit");
}

TEST(QtStatusItemTest, IconsAndTooltipAreOurs) {
    QtStatusItem item("Pavlune");
    // The pixel positions checked below belong to this 22 by 22 rendering.
    auto grid = QtStatusItem::icon(platform::StatusIcon::grid).pixmap(22, 22).toImage();
    auto warning = QtStatusItem::icon(platform::StatusIcon::warning).pixmap(22, 22).toImage();
    ASSERT_FALSE(grid.isNull());
    ASSERT_FALSE(warning.isNull());
    EXPECT_EQ(grid.pixelColor(6, 6).alpha(), 255) << "a cell of the grid";
    EXPECT_EQ(grid.pixelColor(0, 0).alpha(), 0);
    EXPECT_FALSE(warning.allGray()) << "the warning triangle is coloured";
    item.setIcon(platform::StatusIcon::warning, "Pavlune");
    EXPECT_EQ(item.accessibilityDescription(), "Pavlune");
    item.setToolTip("Secure Input");
    EXPECT_EQ(item.trayIcon().toolTip(), "Secure Input");
    item.setToolTip("");
    EXPECT_TRUE(item.trayIcon().toolTip().isEmpty());
}

}  // namespace
}  // namespace pavlune
