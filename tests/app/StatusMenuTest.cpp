// The status item: icon, tooltip and the menu in normal and stuck states and in both languages.
#include <gtest/gtest.h>

#include "app/StatusMenu.h"
#include "settings/L10n.h"
#include "settings/Settings.h"
#include "support/SimFixture.h"

namespace pavlune {
namespace {

using platform::StatusIcon;

// Drives a StatusMenu against the simulated desktop and reads the result back from the simulated
// status item. The fixture builds the menu object but leaves setupMenuBarIcon to the tests, since
// one of them needs the state before it. Icon state and menu contents are set by separate calls,
// so the stuck-state tests make both. Each action appends a word to a shared list, which shows
// what ran and in what order.
class StatusMenuTest : public test::SimFixture {
protected:
    StatusMenuTest() {
        StatusMenu::Actions actions;
        actions.onShowSecureInputInfo = [this] { chosen.push_back("secureInput"); };
        actions.onShowAbout = [this] { chosen.push_back("about"); };
        actions.onShowSettings = [this] { chosen.push_back("settings"); };
        actions.onCheckForUpdates = [this] { chosen.push_back("updates"); };
        actions.onQuit = [this] { chosen.push_back("quit"); };
        menu = std::make_unique<StatusMenu>(actions);
    }
    // at(0) throws when there is no item, so a test must have called setupMenuBarIcon before using
    // this or keyEquivalents.
    platform::sim::SimStatusItem& item() { return *desktop.statusBar->items.at(0); }
    std::vector<std::string> keyEquivalents() {
        std::vector<std::string> keys;
        for (const auto& entry : item().menu) keys.push_back(entry.keyEquivalent);
        return keys;
    }
    // Looked up on each call, so the titles follow the language set at that moment; "-" stands for
    // the separator.
    std::vector<std::string> normalTitles() {
        return {L10n::about(), L10n::settingsMenu(), L10n::checkForUpdates(), "-", L10n::quit()};
    }

    std::vector<std::string> chosen;
    std::unique_ptr<StatusMenu> menu;
};

TEST_F(StatusMenuTest, SetupMakesOneGridItemWithTheNormalMenu) {
    menu->setupMenuBarIcon();
    ASSERT_EQ(desktop.statusBar->items.size(), 1u);
    EXPECT_EQ(item().autosaveName, "Pavlune");
    EXPECT_EQ(item().icon, StatusIcon::grid);
    EXPECT_EQ(item().accessibilityDescription, "Pavlune");
    EXPECT_EQ(item().toolTip, "");
    EXPECT_EQ(item().titles(), normalTitles());
    // One key per entry, separator included: the comma belongs to settings, second in the menu,
    // and q to quit, the fifth.
    EXPECT_EQ(keyEquivalents(), (std::vector<std::string>{"", ",", "", "", "q"}));
}

TEST_F(StatusMenuTest, EveryItemRunsItsOwnAction) {
    menu->setupMenuBarIcon();
    // The stuck menu is used because it also holds the secure input entry, so all five actions can
    // be reached.
    menu->rebuildMenu({true, "KeePassXC"});
    for (const auto& entry : item().menu) {
        if (!entry.isSeparator) entry.onSelect();
    }
    EXPECT_EQ(chosen, (std::vector<std::string>{"secureInput", "about", "settings", "updates", "quit"}));
}

TEST_F(StatusMenuTest, StuckStateWarnsAndLeadsWithTheSecureInputItem) {
    menu->setupMenuBarIcon();
    struct Case {
        std::optional<std::string> culprit;
    };
    // A named culprit, none at all, and an empty name: each must still produce the warning and the
    // extra first entry.
    for (const auto& c : {Case{"1Password"}, Case{std::nullopt}, Case{""}}) {
        SCOPED_TRACE(c.culprit.value_or("(no culprit)"));
        menu->updateMenuBarIconForSecureInput(true);
        menu->rebuildMenu({true, c.culprit});
        EXPECT_EQ(item().icon, StatusIcon::warning);
        EXPECT_EQ(item().accessibilityDescription, "Pavlune");
        EXPECT_EQ(item().toolTip, L10n::secureInputTitle());
        auto expected = normalTitles();
        // The warning entry and a separator go in front of the five normal titles, making seven.
        expected.insert(expected.begin(), {L10n::secureInputMenuItem(c.culprit), "-"});
        EXPECT_EQ(item().titles(), expected);
        EXPECT_EQ(item().menu.front().keyEquivalent, "");
    }
    // Different culprits must give different first items, or the name is not in the title.
    EXPECT_NE(L10n::secureInputMenuItem(std::string("1Password")), L10n::secureInputMenuItem(std::nullopt));
}

TEST_F(StatusMenuTest, ReleaseRestoresTheGridAndDropsTheFirstItem) {
    menu->setupMenuBarIcon();
    menu->updateMenuBarIconForSecureInput(true);
    menu->rebuildMenu({true, "pinentry"});
    menu->updateMenuBarIconForSecureInput(false);
    menu->rebuildMenu({false, std::nullopt});
    EXPECT_EQ(item().icon, StatusIcon::grid);
    EXPECT_EQ(item().toolTip, "");
    EXPECT_EQ(item().titles(), normalTitles());
}

TEST_F(StatusMenuTest, LanguageChangeRetitlesEveryItemAndKeepsTheShortcuts) {
    menu->setupMenuBarIcon();
    menu->rebuildMenu({true, "pinentry"});
    // Kept as a copy, because the rebuild below replaces the titles. The comparison relies on the
    // fixture starting in a language other than English.
    auto japanese = item().titles();
    Settings::shared().setLanguage("en");
    menu->rebuildMenu({true, "pinentry"});
    auto english = item().titles();
    ASSERT_EQ(japanese.size(), english.size());
    for (std::size_t i = 0; i < japanese.size(); ++i) {
        if (japanese[i] == "-") {
            EXPECT_EQ(english[i], "-");
        } else {
            EXPECT_NE(japanese[i], english[i]) << "item " << i;
        }
    }
    // Index 2, because the secure input entry and its separator take 0 and 1. The shortcuts shift
    // by the same two places: the comma from 1 to 3, q from 4 to 6.
    EXPECT_EQ(english[2], L10n::about());
    EXPECT_EQ(keyEquivalents(), (std::vector<std::string>{"", "", "", ",", "", "", "q"}));
}

TEST_F(StatusMenuTest, NothingHappensWithoutAStatusItem) {
    // Before setup, and on a desktop without a status bar.
    menu->updateMenuBarIconForSecureInput(true);
    menu->rebuildMenu({true, "x"});
    EXPECT_TRUE(desktop.statusBar->items.empty());
    // The services are installed again after the pointer is cleared, and before setup runs, so
    // that setup meets a desktop with no status bar.
    desktop.services.statusBar = nullptr;
    platform::installServices(desktop.services);
    menu->setupMenuBarIcon();
    EXPECT_EQ(menu->statusItem(), nullptr);
}

TEST_F(StatusMenuTest, SetupTwiceKeepsTheOneItem) {
    menu->setupMenuBarIcon();
    menu->setupMenuBarIcon();
    EXPECT_EQ(desktop.statusBar->items.size(), 1u);
}

}  // namespace
}  // namespace pavlune
