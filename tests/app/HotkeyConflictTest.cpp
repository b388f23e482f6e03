// A switcher hotkey another program holds: the warning in the tray, the alert once per launch, and each way out
// (releasing the desktop's binding, the other modifier, the settings), ending with the switcher on without a relaunch.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/AppDelegate.h"
#include "settings/L10n.h"
#include "settings/Settings.h"
#include "support/SimFixture.h"
#include "support/SimPanel.h"

namespace pavlune {
namespace {

using platform::DesktopShortcut;
using platform::StatusIcon;

class CountingWindow : public AppDelegate::Window {
public:
    void showWindow() override { ++shows; }
    int shows = 0;
};

class HotkeyConflictTest : public test::SimFixture {
protected:
    HotkeyConflictTest() {
        // Another program holds whatever the Super hotkey is: Super+Tab while the switcher uses Super.
        desktop.eventTaps->hotkeyHeldElsewhere = [this]() -> std::optional<std::string> {
            if (Settings::shared().switcherModifier() == "super" && superTaken) return "Super+Tab";
            return std::nullopt;
        };
    }
    void TearDown() override {
        if (delegate) delegate->applicationWillTerminate();
        delegate.reset();
    }

    void launch() {
        AppDelegate::Parts parts;
        parts.panel = std::make_shared<test::SimPanel>();
        parts.makeSettingsWindow = [this] { return settingsWindow; };
        delegate = AppDelegate::create(std::move(parts));
        ASSERT_EQ(delegate->applicationDidFinishLaunching({"pavlune"}), std::nullopt);
        desktop.scheduler->runUntilIdle();
    }
    platform::sim::SimStatusItem& tray() { return *desktop.statusBar->items.at(0); }
    bool logged(const std::string& line) const {
        auto lines = desktop.log->lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    bool switcherOn() const { return desktop.eventTaps->tap() && desktop.eventTaps->tap()->isEnabled(); }

    void expectWarning(const std::string& hotkey) {
        EXPECT_EQ(tray().icon, StatusIcon::warning);
        EXPECT_EQ(tray().toolTip, L10n::hotkeyTakenTitle(hotkey));
        ASSERT_GE(tray().titles().size(), 2u);
        EXPECT_EQ(tray().titles()[0], L10n::hotkeyTakenMenuItem(hotkey));
        EXPECT_EQ(tray().titles()[1], "-");
    }
    void expectNoWarning() {
        EXPECT_EQ(tray().icon, StatusIcon::grid);
        EXPECT_EQ(tray().toolTip, "");
        EXPECT_EQ(tray().titles(), (std::vector<std::string>{L10n::about(), L10n::settingsMenu(),
                                                              L10n::checkForUpdates(), "-", L10n::quit()}));
    }

    bool superTaken = true;
    std::shared_ptr<CountingWindow> settingsWindow = std::make_shared<CountingWindow>();
    std::shared_ptr<AppDelegate> delegate;
};

TEST_F(HotkeyConflictTest, ATakenHotkeyWarnsInTheTrayAndExplainsOnceInsteadOfThePermissionAdvice) {
    desktop.alerts->answers = {3};  // Close
    launch();

    EXPECT_TRUE(logged("[Pavlune] Super+Tab is taken by another program; the switcher waits for it"));
    EXPECT_FALSE(logged("CGEventTapの開始に失敗。アクセシビリティ権限を確認してください。"));
    EXPECT_FALSE(logged("CGEventTapの作成に失敗しました"));
    EXPECT_TRUE(logged("[Pavlune] 起動完了")) << "the launch goes on";
    expectWarning("Super+Tab");
    ASSERT_EQ(desktop.alerts->shown.size(), 1u);
    const auto& alert = desktop.alerts->shown[0];
    EXPECT_EQ(alert.messageText, "Super+Tab は他のプログラムが使っています");
    // No desktop binding known: no release offered.
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Alt+Tab を使う", "設定を開く", "閉じる"}));
    EXPECT_EQ(desktop.desktopShortcuts->lookups, std::vector<std::string>{"Super+Tab"});

    // Every later failure (here: a settings change that frees nothing) keeps the warning without a second alert.
    Settings::shared().setIconSize(96);
    desktop.scheduler->runUntilIdle();
    expectWarning("Super+Tab");
    EXPECT_EQ(desktop.alerts->shown.size(), 1u);
    EXPECT_EQ(desktop.desktopShortcuts->lookups.size(), 1u) << "the holder is looked up once per hotkey";

    // The menu's first item brings the explanation back.
    desktop.alerts->answers = {3};
    ASSERT_TRUE(tray().select(L10n::hotkeyTakenMenuItem("Super+Tab")));
    EXPECT_EQ(desktop.alerts->shown.size(), 2u);
}

// The alert's choices, with a desktop binding that can be released: each ends with the switcher on, or (settings,
// close) with the warning still there.
enum class Choice { release, useOther, openSettings, close };
struct ChoiceCase {
    const char* what;
    Choice choice;
    bool switcherOnAfter;
    const char* modifierAfter;
};

void PrintTo(const ChoiceCase& c, std::ostream* out) { *out << c.what; }

class HotkeyConflictChoiceTest : public HotkeyConflictTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(HotkeyConflictChoiceTest, EachChoiceDoesWhatItSays) {
    const ChoiceCase& c = GetParam();
    desktop.desktopShortcuts->holder = DesktopShortcut{"GNOME", "switch-applications", true};
    desktop.desktopShortcuts->onRelease = [this] { superTaken = false; };
    desktop.alerts->answers = {static_cast<int>(c.choice)};
    launch();

    ASSERT_EQ(desktop.alerts->shown.size(), 1u);
    EXPECT_EQ(desktop.alerts->shown[0].buttons,
              (std::vector<std::string>{"GNOME 側を解除", "Alt+Tab を使う", "設定を開く", "閉じる"}));
    EXPECT_NE(desktop.alerts->shown[0].informativeText.find("「switch-applications」"), std::string::npos);
    EXPECT_EQ(desktop.desktopShortcuts->releases,
              c.choice == Choice::release ? std::vector<std::string>{"switch-applications Super+Tab"}
                                          : std::vector<std::string>{})
        << "a desktop setting changes only on the user's click";
    EXPECT_EQ(settingsWindow->shows, c.choice == Choice::openSettings ? 1 : 0);
    EXPECT_EQ(Settings::shared().switcherModifier(), c.modifierAfter);
    EXPECT_EQ(switcherOn(), c.switcherOnAfter);
    if (c.switcherOnAfter) {
        expectNoWarning();
        EXPECT_TRUE(logged("[Pavlune] The switcher hotkey is free again; the switcher is on"));
    } else {
        expectWarning("Super+Tab");
    }
}

INSTANTIATE_TEST_SUITE_P(Choices, HotkeyConflictChoiceTest,
                         ::testing::Values(ChoiceCase{"release", Choice::release, true, "super"},
                                           ChoiceCase{"useOther", Choice::useOther, true, "alt"},
                                           ChoiceCase{"openSettings", Choice::openSettings, false, "super"},
                                           ChoiceCase{"close", Choice::close, false, "super"}),
                         [](const auto& info) { return std::string(info.param.what); });

// A desktop applies a changed binding on its own time: the switcher keeps trying for a while, then stops.
TEST_F(HotkeyConflictTest, AfterAReleaseTheSwitcherRetriesUntilTheDesktopLetsGo) {
    desktop.desktopShortcuts->holder = DesktopShortcut{"Xfce", "switch_window_key", true};
    desktop.alerts->answers = {0};
    desktop.desktopShortcuts->onRelease = [this] {
        desktop.scheduler->postAfter(1.0, [this] { superTaken = false; });
    };
    launch();
    EXPECT_FALSE(switcherOn());
    desktop.scheduler->advance(1.5);
    EXPECT_TRUE(switcherOn());
    expectNoWarning();
}

TEST_F(HotkeyConflictTest, RetriesAfterAReleaseEndWhenTheDesktopNeverLetsGo) {
    desktop.desktopShortcuts->holder = DesktopShortcut{"Xfce", "switch_window_key", true};
    desktop.alerts->answers = {0};
    launch();
    desktop.scheduler->advance(HotkeyConflict::retryPeriod + 1.0);
    const auto attempts = desktop.eventTaps->creationAttempts();
    desktop.scheduler->advance(60.0);
    EXPECT_EQ(desktop.eventTaps->creationAttempts(), attempts) << "no endless retries";
    EXPECT_GT(attempts, 3u);
    expectWarning("Super+Tab");
}

TEST_F(HotkeyConflictTest, AReleaseThatFailsSaysWhereToChangeTheShortcut) {
    Settings::shared().setLanguage("en");
    desktop.desktopShortcuts->holder = DesktopShortcut{"GNOME", "switch-applications", true};
    desktop.desktopShortcuts->releaseSucceeds = false;
    desktop.alerts->answers = {0, 0};
    launch();
    ASSERT_EQ(desktop.alerts->shown.size(), 2u);
    EXPECT_EQ(desktop.alerts->shown[1].messageText, "Could not release the shortcut");
    EXPECT_EQ(desktop.alerts->shown[1].informativeText,
              "Change \"switch-applications\" in GNOME's keyboard shortcut settings.");
    expectWarning("Super+Tab");
}

// KDE Plasma's shortcuts cannot be changed from outside: the alert names the one to change, and offers no release.
TEST_F(HotkeyConflictTest, UnderPlasmaTheAlertNamesTheShortcutToChange) {
    Settings::shared().setLanguage("en");
    desktop.desktopShortcuts->holder = DesktopShortcut{"KDE Plasma", "Walk Through Windows", false};
    desktop.alerts->answers = {2};
    launch();
    ASSERT_EQ(desktop.alerts->shown.size(), 1u);
    const auto& alert = desktop.alerts->shown[0];
    EXPECT_EQ(alert.messageText, "Super+Tab is taken by another program");
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Use Alt+Tab now", "Open Settings", "Close"}));
    EXPECT_NE(alert.informativeText.find("KDE Plasma's own shortcut \"Walk Through Windows\". Change it in KDE "
                                         "Plasma's keyboard shortcut settings"),
              std::string::npos)
        << alert.informativeText;
    EXPECT_TRUE(desktop.desktopShortcuts->releases.empty());
}

// Moving to a modifier that is taken too moves the warning to that combination; moving back frees it.
TEST_F(HotkeyConflictTest, ChangingTheModifierRetriesAtOnceAndTheWarningFollows) {
    desktop.eventTaps->hotkeyHeldElsewhere = [] { return std::optional<std::string>(
        Settings::shared().switcherModifier() == "alt" ? "Alt+Tab" : "Super+Tab"); };
    desktop.alerts->answers = {0};  // use Alt: taken as well
    launch();
    EXPECT_FALSE(switcherOn());
    expectWarning("Alt+Tab");
    EXPECT_EQ(desktop.alerts->shown.size(), 1u);

    desktop.eventTaps->hotkeyHeldElsewhere = [] { return std::optional<std::string>(); };
    Settings::shared().setSwitcherModifier("super");
    EXPECT_TRUE(switcherOn());
    expectNoWarning();
}

// A tap that fails for another reason keeps the permission advice, and no hotkey warning appears.
TEST_F(HotkeyConflictTest, ATapThatCannotBeMadeKeepsItsOwnLines) {
    desktop.eventTaps->hotkeyHeldElsewhere = nullptr;
    desktop.eventTaps->failCreation = true;
    launch();
    EXPECT_TRUE(logged("CGEventTapの作成に失敗しました"));
    EXPECT_TRUE(logged("CGEventTapの開始に失敗。アクセシビリティ権限を確認してください。"));
    EXPECT_TRUE(desktop.alerts->shown.empty());
    expectNoWarning();
}

}  // namespace
}  // namespace pavlune
