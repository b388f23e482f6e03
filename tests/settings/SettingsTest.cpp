// Settings: defaults, fallbacks, setters, notifications and the one-time legacy migration.
#include <gtest/gtest.h>

#include "BuildConfig.h"
#include "settings/NotificationCenter.h"
#include "settings/Settings.h"
#include "support/SimFixture.h"

namespace pavlune {
namespace {

// Checks the settings from two sides: through the getters and setters of Settings::shared(), and
// through the simulated preference domains beneath it, where persistent() shows what was written
// and writeCount() how often. SetUp takes the release identifier and relaunches, so each case
// begins as a fresh launch. Migration runs on the first Settings::shared() after a relaunch, so a
// case about it fills the domains, relaunches, and only then touches the settings. Cases about
// delayed writes move time by advancing the simulated scheduler.
class SettingsTest : public test::SimFixture {
protected:
    void SetUp() override {
        // Runs as the released application unless a case says otherwise.
        desktop.mainBundle->identifier = build::releaseBundleIdentifier;
        relaunch();
    }
    platform::sim::SimPreferencesDomain& current() { return *desktop.preferences->domain(build::bundleIdentifier); }
    platform::sim::SimPreferencesDomain& legacy() { return *desktop.preferences->domain(Settings::legacyDomainName); }
    // Matches the message without its tally, so a migration is counted whatever number of keys it
    // reported.
    std::size_t migrationLines() { return desktop.log->count("旧バンドルIDの設定を移行しました"); }
};

TEST_F(SettingsTest, FreshInstallReadsRegisteredDefaultsAndPersistsOnlyTheMigrationFlag) {
    auto& settings = Settings::shared();
    EXPECT_EQ(settings.iconSize(), 64.0);
    // The width is the icon size plus 36: 64 + 36 = 100.
    EXPECT_EQ(settings.cellWidth(), 100.0);
    EXPECT_EQ(settings.cellHeight(), 100.0);
    EXPECT_EQ(settings.backgroundColor(), (Color{0, 0, 0, 1}));
    EXPECT_EQ(settings.backgroundOpacity(), 0.85);
    EXPECT_EQ(settings.backgroundImageOpacity(), 1.0);
    EXPECT_EQ(settings.backgroundImagePath(), "");
    EXPECT_EQ(settings.language(), "ja");
    EXPECT_EQ(settings.maxColumns(), 8);
    EXPECT_TRUE(settings.showNumberShortcuts());
    EXPECT_TRUE(settings.hiddenApps().empty());
    EXPECT_TRUE(settings.appMruOrder().empty());
    EXPECT_EQ(settings.switcherModifier(), "super");
    // Defaults live in the registration layer only.
    EXPECT_EQ(current().persistent().size(), 1u);
    EXPECT_TRUE(current().hasValue(Settings::didMigrateKey));
    EXPECT_FALSE(current().hasValue("iconSize"));
}

// The values go straight into the domain because the typed setters could not store them. An
// unreadable number becomes 0 and not the registered default, while a language of the wrong type
// does fall back to "ja".
TEST_F(SettingsTest, WrongTypesReadAsFallbacks) {
    current().set("maxColumns", "many");
    current().set("iconSize", nlohmann::json::array({1, 2}));
    current().set("language", 5);
    // One element of the wrong type empties the whole list; the valid "a:b" is not kept.
    current().set("hiddenApps", nlohmann::json::array({"a:b", 3}));
    current().set("appMruOrder", "a:b");
    current().set("showNumberShortcuts", "nope");
    current().set("backgroundImagePath", false);
    auto& settings = Settings::shared();
    // 0 is below the smallest value the setter stores, 4: the range is applied when setting, not
    // when reading.
    EXPECT_EQ(settings.maxColumns(), 0);
    EXPECT_EQ(settings.iconSize(), 0.0);
    EXPECT_EQ(settings.cellWidth(), 36.0);
    EXPECT_EQ(settings.language(), "ja");
    EXPECT_TRUE(settings.hiddenApps().empty());
    EXPECT_TRUE(settings.appMruOrder().empty());
    EXPECT_FALSE(settings.showNumberShortcuts());
    EXPECT_EQ(settings.backgroundImagePath(), "");
}

// Each value has a type other than its getter's: a string for an integer, an integer for a
// floating-point size, and 0 for a flag.
TEST_F(SettingsTest, NumericStringsAndNumbersConvertLikeTheSystemStore) {
    current().set("maxColumns", "10");
    current().set("iconSize", std::int64_t{80});
    current().set("showNumberShortcuts", 0);
    auto& settings = Settings::shared();
    EXPECT_EQ(settings.maxColumns(), 10);
    EXPECT_EQ(settings.iconSize(), 80.0);
    EXPECT_FALSE(settings.showNumberShortcuts());
}

TEST_F(SettingsTest, MaxColumnsIsClampedAndStoredAsInteger) {
    // Pairs of given and stored value for the range 4 to 12: 2 and -3 rise to 4, 20 falls to 12,
    // and the limits themselves stay.
    const std::pair<std::int64_t, std::int64_t> cases[] = {{2, 4}, {20, 12}, {7, 7}, {4, 4}, {12, 12}, {-3, 4}};
    for (auto [given, stored] : cases) {
        Settings::shared().setMaxColumns(given);
        const auto& value = current().persistent().at("maxColumns");
        // Checked apart from the value, because get<std::int64_t>() would also turn a stored 7.0
        // into 7.
        EXPECT_TRUE(value.is_number_integer()) << given;
        EXPECT_EQ(value.get<std::int64_t>(), stored) << given;
    }
}

TEST_F(SettingsTest, BackgroundColorDropsAlpha) {
    Settings::shared().setBackgroundColor({0.25, 0.5, 0.75, 0.5});
    // The given alpha of 0.5 is not stored, so the colour reads back opaque.
    EXPECT_EQ(Settings::shared().backgroundColor(), (Color{0.25, 0.5, 0.75, 1.0}));
    EXPECT_FALSE(current().hasValue("backgroundColorA"));
    EXPECT_TRUE(current().persistent().at("backgroundColorG").is_number_float());
}

TEST_F(SettingsTest, EverySetterButMruOrderPostsExactlyOneNotification) {
    int posts = 0;
    // The callback refers to posts, which is declared first and therefore outlives the
    // subscription.
    auto subscription = NotificationCenter::defaultCenter().addObserver(Settings::changedNotification, [&] { ++posts; });
    auto& s = Settings::shared();
    // Each value differs from the registered default, so the cases hold whether or not setting an
    // unchanged value would post. The names only label failures.
    const std::pair<const char*, std::function<void()>> setters[] = {
        {"iconSize", [&] { s.setIconSize(80); }},
        {"backgroundColor", [&] { s.setBackgroundColor({1, 0, 0, 1}); }},
        {"backgroundOpacity", [&] { s.setBackgroundOpacity(0.5); }},
        {"backgroundImagePath", [&] { s.setBackgroundImagePath("/tmp/x.png"); }},
        {"backgroundImageOpacity", [&] { s.setBackgroundImageOpacity(0.5); }},
        {"language", [&] { s.setLanguage("en"); }},
        {"hiddenApps", [&] { s.setHiddenApps({"a:b"}); }},
        {"maxColumns", [&] { s.setMaxColumns(20); }},
        {"showNumberShortcuts", [&] { s.setShowNumberShortcuts(false); }},
        {"switcherModifier", [&] { s.setSwitcherModifier("alt"); }},
    };
    for (const auto& [name, set] : setters) {
        posts = 0;
        set();
        EXPECT_EQ(posts, 1) << name;
    }
    // The order is stored like the rest and reads back as given, but without an announcement.
    posts = 0;
    s.setAppMruOrder({"x:y", "a:b"});
    EXPECT_EQ(posts, 0);
    EXPECT_EQ(s.appMruOrder(), (std::vector<std::string>{"x:y", "a:b"}));
}

// A run of quick changes (a slider drag, ten steps a second for three seconds): every step reads back at once;
// the file gets the run's last value once, within half a second of it, with one announcement. Until then the
// file holds what it had before the run plus anything written at once meanwhile, so a kill loses the run only.
TEST_F(SettingsTest, ARunOfChangesIsReadAtOnceAndWrittenOnceItRests) {
    int posts = 0;
    auto subscription = NotificationCenter::defaultCenter().addObserver(Settings::changedNotification, [&] { ++posts; });
    auto& s = Settings::shared();
    // Written directly so that the file holds an icon size before the run; a registered default
    // would not appear in persistent(). The baseline count is taken after this write.
    s.setIconSize(64);
    const auto writes = current().writeCount();
    posts = 0;
    double last = 0;
    // Thirty steps of 0.1 s, ending at 65 + 29 = 94. Each pause is shorter than the half second of
    // rest, so the held size is not written during the loop.
    for (int step = 0; step < 30; ++step) {
        last = 65 + step;
        s.setIconSize(last, Settings::Write::coalesced);
        // The getter must prefer the held value, since the file still says 64; the derived width
        // follows it as well.
        EXPECT_EQ(s.iconSize(), last);
        EXPECT_EQ(s.cellWidth(), last + 36);
        if (step == 10) s.setLanguage("en");  // written at once, in the middle of the run
        desktop.scheduler->advance(0.1);
    }
    EXPECT_EQ(current().writeCount(), writes + 1) << "only the language";
    EXPECT_EQ(current().persistent().at("iconSize"), 64.0) << "a kill now loses the run and nothing else";
    EXPECT_EQ(current().persistent().at("language"), "en");
    // This one post belongs to the language. The held icon size is announced only when it is
    // written.
    EXPECT_EQ(posts, 1);

    // The loop already advanced 0.1 s after its last change, so 0.4 s more completes the wait.
    desktop.scheduler->advance(0.4);  // 0.5 s after the last change
    EXPECT_EQ(current().persistent().at("iconSize"), last);
    EXPECT_EQ(current().writeCount(), writes + 2);
    EXPECT_EQ(posts, 2);
    desktop.scheduler->advance(5);
    EXPECT_EQ(current().writeCount(), writes + 2) << "nothing more to write";
    EXPECT_EQ(posts, 2);
}

TEST_F(SettingsTest, PendingChangesAreWrittenOnRequestAndAtOnceWhenSetDirectly) {
    int posts = 0;
    auto subscription = NotificationCenter::defaultCenter().addObserver(Settings::changedNotification, [&] { ++posts; });
    auto& s = Settings::shared();
    s.setBackgroundOpacity(0.4, Settings::Write::coalesced);
    s.setMaxColumns(20, Settings::Write::coalesced);
    s.setBackgroundImageOpacity(0.3, Settings::Write::coalesced);
    // Clamping comes before holding: 20 reads back as 12 while nothing is written yet.
    EXPECT_EQ(s.maxColumns(), 12);
    EXPECT_FALSE(current().hasValue("backgroundOpacity"));
    // A direct write of a held key replaces the held value and is written at once; the others stay held.
    s.setBackgroundImageOpacity(0.6);
    // Only this key reaches the file, with one post; the opacity and the column count stay held.
    EXPECT_EQ(current().persistent().at("backgroundImageOpacity"), 0.6);
    EXPECT_EQ(posts, 1);

    s.writePendingChanges();  // the end of a drag, or termination
    EXPECT_EQ(current().persistent().at("backgroundOpacity"), 0.4);
    EXPECT_EQ(current().persistent().at("maxColumns"), std::int64_t{12});
    // Still 0.6: the direct write discarded the held 0.3, which would otherwise overwrite the
    // newer value here.
    EXPECT_EQ(current().persistent().at("backgroundImageOpacity"), 0.6);
    // Two held keys were written, yet they share a single announcement.
    EXPECT_EQ(posts, 2);
    const auto writes = current().writeCount();
    s.writePendingChanges();
    // Longer than the half-second wait, so a delayed write left over from the first changes would
    // show up here.
    desktop.scheduler->advance(1);
    EXPECT_EQ(current().writeCount(), writes);
    EXPECT_EQ(posts, 2) << "nothing held, nothing announced";
}

TEST_F(SettingsTest, ClearingTheImagePathKeepsTheKeyWithAnEmptyString) {
    Settings::shared().setBackgroundImagePath("/tmp/a.png");
    Settings::shared().setBackgroundImagePath("");
    // Clearing stores the new value and does not remove the key. This is an assertion because the
    // lookup below needs the key to exist.
    ASSERT_TRUE(current().hasValue("backgroundImagePath"));
    EXPECT_EQ(current().persistent().at("backgroundImagePath"), "");
}

TEST_F(SettingsTest, MigrationCopiesMissingKeysOnceAndCurrentValuesWin) {
    // The same value as the default, but stored explicitly, so it counts as present and beats the
    // legacy "en".
    current().set("language", "ja");
    legacy().set("iconSize", 80.0);
    legacy().set("language", "en");
    legacy().set("hiddenApps", nlohmann::json::array({"com.x:X"}));
    legacy().set("unrelated", 1);
    relaunch();
    auto& settings = Settings::shared();
    EXPECT_EQ(settings.iconSize(), 80.0);
    EXPECT_EQ(settings.language(), "ja");
    EXPECT_EQ(settings.hiddenApps(), std::vector<std::string>{"com.x:X"});
    EXPECT_FALSE(current().hasValue("unrelated"));
    // Of four legacy keys two are copied, iconSize and hiddenApps: language is already set and
    // unrelated is not a settings key.
    EXPECT_EQ(desktop.log->count("[Pavlune] 旧バンドルIDの設定を移行しました: 2件"), 1u);
    // The legacy domain is left as it was.
    EXPECT_EQ(legacy().persistent().size(), 4u);

    // Added after the flag was set, so the next launch ignores it and maxColumns keeps its default
    // of 8. The line count of 1 is still the first launch's.
    legacy().set("maxColumns", std::int64_t{5});
    relaunch();
    EXPECT_EQ(Settings::shared().maxColumns(), 8);
    EXPECT_EQ(migrationLines(), 1u);
}

TEST_F(SettingsTest, MigrationKeepsTheStoredType) {
    legacy().set("maxColumns", std::int64_t{6});
    legacy().set("showNumberShortcuts", false);
    relaunch();
    // Called only to run the migration; the result is not needed.
    Settings::shared();
    EXPECT_TRUE(current().persistent().at("maxColumns").is_number_integer());
    EXPECT_TRUE(current().persistent().at("showNumberShortcuts").is_boolean());
}

TEST_F(SettingsTest, EmptyLegacyDomainStillLogsZero) {
    // The domain is looked up but given no value, so there is nothing to copy and the tally is 0.
    legacy();
    relaunch();
    Settings::shared();
    EXPECT_EQ(desktop.log->count("[Pavlune] 旧バンドルIDの設定を移行しました: 0件"), 1u);
    EXPECT_TRUE(current().boolValue(Settings::didMigrateKey));
}

TEST_F(SettingsTest, UnopenableLegacyDomainSetsTheFlagSilently) {
    desktop.preferences->makeUnopenable(Settings::legacyDomainName);
    relaunch();
    Settings::shared();
    // The flag is set even though nothing could be read, so later launches do not try again.
    EXPECT_TRUE(current().boolValue(Settings::didMigrateKey));
    EXPECT_EQ(migrationLines(), 0u);
}

TEST_F(SettingsTest, OtherIdentifiersNeverMigrate) {
    legacy().set("iconSize", 80.0);
    // A different identifier and none at all. Neither run copies the legacy size, and neither sets
    // the flag, so the one-time migration is not used up.
    for (std::optional<std::string> identifier : {std::optional<std::string>("io.pavlune.Pavlune.dev"),
                                                  std::optional<std::string>()}) {
        desktop.mainBundle->identifier = identifier;
        relaunch();
        EXPECT_EQ(Settings::shared().iconSize(), 64.0);
        EXPECT_FALSE(current().hasValue(Settings::didMigrateKey));
    }
    EXPECT_EQ(migrationLines(), 0u);
}

}  // namespace
}  // namespace pavlune
