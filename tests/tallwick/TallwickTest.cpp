// Dock badge reader: refresh timing, failure handling, item skip rules, lookup by name and by bundle name.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/sim/SimDockBadgeSource.h"
#include "support/SimFixture.h"
#include "tallwick/Tallwick.h"

namespace pavlune {
namespace {

using platform::DockItem;
using platform::sim::SimDockBadgeSource;
using Labels = std::unordered_map<std::string, std::string>;
using Answer = std::unordered_map<pid_t, std::string>;

class TallwickTest : public test::SimFixture {
protected:
    void SetUp() override { Tallwick::resetShared(); }
    void TearDown() override { Tallwick::resetShared(); }

    SimDockBadgeSource& dock() { return *desktop.dockBadges; }
    Tallwick& tallwick() { return Tallwick::shared(); }
    void advance(double seconds) { desktop.scheduler->advance(seconds); }
    std::string badgeOf(const std::string& name) {
        auto answer = tallwick().getBadges({{name, 1, std::nullopt}});
        return answer.count(1) ? answer.at(1) : "<none>";
    }
};

TEST_F(TallwickTest, RefreshesAtStartThenEveryInterval) {
    dock().setItems({SimDockBadgeSource::application("Mail", "3")});
    EXPECT_EQ(badgeOf("Mail"), "<none>");  // nothing read before the start
    tallwick().startPeriodicUpdate(2.0);
    EXPECT_EQ(dock().readCount(), 1u);
    EXPECT_EQ(badgeOf("Mail"), "3");

    dock().setItems({SimDockBadgeSource::application("Mail", "5")});
    advance(1.9);
    EXPECT_EQ(badgeOf("Mail"), "3");  // queries never read the launcher
    EXPECT_EQ(dock().readCount(), 1u);
    advance(0.1);
    EXPECT_EQ(badgeOf("Mail"), "5");
    advance(6.0);
    EXPECT_EQ(dock().readCount(), 5u);
}

TEST_F(TallwickTest, FailedReadKeepsTheCacheAndASuccessfulOneReplacesIt) {
    dock().setReadable(false);
    dock().setItems({SimDockBadgeSource::application("Mail", "3")});
    tallwick().startPeriodicUpdate(2.0);
    EXPECT_TRUE(tallwick().getAllBadges().empty());  // nothing until a first successful read

    dock().setReadable(true);
    advance(2.0);
    EXPECT_EQ(tallwick().getAllBadges(), (Labels{{"Mail", "3"}}));

    // The launcher goes away: the last badges stay.
    dock().setReadable(false);
    dock().setItems({});
    advance(4.0);
    EXPECT_EQ(tallwick().getAllBadges(), (Labels{{"Mail", "3"}}));

    // Back again with Mail's badge removed and a new one: replaced as a whole.
    dock().setReadable(true);
    dock().setItems({SimDockBadgeSource::application("Mail", std::nullopt),
                     SimDockBadgeSource::application("Slack", "•")});
    advance(2.0);
    EXPECT_EQ(tallwick().getAllBadges(), (Labels{{"Slack", "•"}}));
    EXPECT_EQ(badgeOf("Mail"), "<none>");
}

TEST_F(TallwickTest, OnlyApplicationItemsWithANonEmptyLabelAndATitleAreCached) {
    const std::string app = "AXApplicationDockItem";
    dock().setItems({
        DockItem{app, "1", "Mail"},
        DockItem{"AXFolderDockItem", "2", "Downloads"},
        DockItem{"AXTrashDockItem", "3", "Trash"},
        DockItem{std::nullopt, "4", "NoSubrole"},
        DockItem{"axapplicationdockitem", "5", "WrongCase"},
        DockItem{app, "", "EmptyLabel"},
        DockItem{app, std::nullopt, "NoLabel"},
        DockItem{app, "6", std::nullopt},
        DockItem{app, "7", ""},  // an empty title is still a title
        DockItem{app, "8", "Slack"},
        DockItem{app, "9", "Slack"},  // the later item with the same title wins
    });
    tallwick().startPeriodicUpdate(2.0);
    EXPECT_EQ(tallwick().getAllBadges(), (Labels{{"Mail", "1"}, {"", "7"}, {"Slack", "9"}}));
}

TEST_F(TallwickTest, LooksUpByNameThenByBundleDisplayNameWithoutApp) {
    dock().setItems({
        SimDockBadgeSource::application("Mail", "3"),
        SimDockBadgeSource::application("Visual Studio Code", "12"),
        SimDockBadgeSource::application("Myliance", "a"),
        SimDockBadgeSource::application("Foo", "f"),
        SimDockBadgeSource::application("Thunderbird.app", "t"),
    });
    dock().setBundleDisplayName("com.microsoft.VSCode", "Visual Studio Code.app");
    dock().setBundleDisplayName("org.example.my", "My.appliance.app");
    dock().setBundleDisplayName("org.example.foo", "Foo.app.app");
    dock().setBundleDisplayName("org.example.plain", "Visual Studio Code");
    dock().setBundleDisplayName("org.mozilla.thunderbird", "Thunderbird.app");
    dock().setBundleDisplayName("com.apple.mail", "Slack.app");
    tallwick().startPeriodicUpdate(2.0);

    struct Case {
        TallwickApp app;
        std::optional<std::string> badge;
    };
    const Case cases[] = {
        {{"Mail", 1, std::nullopt}, "3"},                      // by name, no identifier needed
        {{"Mail", 2, "com.apple.mail"}, "3"},                  // the name wins over the bundle's name
        {{"Code", 3, "com.microsoft.VSCode"}, "12"},           // trailing ".app" removed
        {{"My", 4, "org.example.my"}, "a"},                    // ".app" in the middle removed too
        {{"Foo Beta", 5, "org.example.foo"}, "f"},             // every occurrence removed
        {{"Code", 6, "org.example.plain"}, "12"},              // no ".app" at all
        {{"Thunderbird", 7, "org.mozilla.thunderbird"}, std::nullopt},  // title keeps ".app", stripped name misses
        {{"Code", 8, std::nullopt}, std::nullopt},             // no identifier, no fallback
        {{"Code", 9, "org.example.unknown"}, std::nullopt},    // no installed application known
        {{"mail", 10, std::nullopt}, std::nullopt},            // names match exactly
    };
    std::vector<TallwickApp> apps;
    for (const auto& c : cases) apps.push_back(c.app);
    const Answer answer = tallwick().getBadges(apps);
    for (const auto& c : cases) {
        auto found = answer.find(c.app.pid);
        EXPECT_EQ(found == answer.end() ? std::nullopt : std::optional(found->second), c.badge) << c.app.name;
    }
    EXPECT_EQ(answer.size(), 6u);
}

TEST_F(TallwickTest, SameNameGivesEveryProcessTheBadge) {
    dock().setItems({SimDockBadgeSource::application("Mail", "3")});
    tallwick().startPeriodicUpdate(2.0);
    EXPECT_EQ(tallwick().getBadges({{"Mail", 10, std::nullopt}, {"Mail", 11, "com.apple.mail"}}),
              (Answer{{10, "3"}, {11, "3"}}));
}

TEST_F(TallwickTest, BundleNamesAreOnlyAskedForNameMissesAndNeverWithAnEmptyCache) {
    dock().setBundleDisplayName("com.microsoft.VSCode", "Visual Studio Code.app");
    const std::vector<TallwickApp> apps = {{"Mail", 1, "com.apple.mail"}, {"Code", 2, "com.microsoft.VSCode"}};

    tallwick().startPeriodicUpdate(2.0);  // the launcher shows no badges yet
    EXPECT_TRUE(tallwick().getBadges(apps).empty());
    EXPECT_TRUE(tallwick().getBadges({}).empty());
    EXPECT_EQ(dock().displayNameLookups(), 0u);

    dock().setItems({SimDockBadgeSource::application("Mail", "3"),
                     SimDockBadgeSource::application("Visual Studio Code", "1")});
    advance(2.0);
    EXPECT_TRUE(tallwick().getBadges({}).empty());
    EXPECT_EQ(tallwick().getBadges(apps), (Answer{{1, "3"}, {2, "1"}}));
    EXPECT_EQ(dock().displayNameLookups(), 1u);
}

TEST_F(TallwickTest, StopEndsTheRefreshButKeepsTheCache) {
    tallwick().stopPeriodicUpdate();  // no timer yet: nothing happens
    EXPECT_EQ(desktop.scheduler->pendingCount(), 0u);

    dock().setItems({SimDockBadgeSource::application("Mail", "3")});
    tallwick().startPeriodicUpdate(2.0);
    tallwick().stopPeriodicUpdate();
    dock().setItems({});
    advance(10.0);
    EXPECT_EQ(dock().readCount(), 1u);
    EXPECT_EQ(badgeOf("Mail"), "3");
    tallwick().stopPeriodicUpdate();  // twice is harmless

    // Started again after a stop, it runs again.
    tallwick().startPeriodicUpdate(2.0);
    EXPECT_EQ(badgeOf("Mail"), "<none>");
    advance(2.0);
    EXPECT_EQ(dock().readCount(), 3u);
}

// Regression: a second start must not leave the first timer running beyond the reach of stop.
TEST_F(TallwickTest, StartingTwiceLeavesOneTimerThatStopEnds) {
    tallwick().startPeriodicUpdate(2.0);
    tallwick().startPeriodicUpdate(2.0);
    EXPECT_EQ(dock().readCount(), 2u);
    advance(2.0);
    EXPECT_EQ(dock().readCount(), 3u);  // one timer, one read per tick
    tallwick().stopPeriodicUpdate();
    advance(10.0);
    EXPECT_EQ(dock().readCount(), 3u);
}

TEST_F(TallwickTest, TimerDoesNothingOnceTheInstanceIsGone) {
    tallwick().startPeriodicUpdate(2.0);
    Tallwick::resetShared();
    advance(10.0);
    EXPECT_EQ(dock().readCount(), 1u);
    EXPECT_TRUE(tallwick().getAllBadges().empty());  // a fresh instance starts empty
}

// Regression: an interval that is not positive would fire without pause.
TEST_F(TallwickTest, UnusableIntervalRefreshesOnceWithoutATimer) {
    dock().setItems({SimDockBadgeSource::application("Mail", "3")});
    for (double interval : {0.0, -2.0, std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity()}) {
        const auto before = dock().readCount();
        tallwick().startPeriodicUpdate(interval);
        EXPECT_EQ(dock().readCount(), before + 1) << interval;
        EXPECT_EQ(desktop.scheduler->pendingCount(), 0u) << interval;
    }
    EXPECT_EQ(badgeOf("Mail"), "3");
}

}  // namespace
}  // namespace pavlune
