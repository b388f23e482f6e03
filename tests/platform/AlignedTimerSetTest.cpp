// Shared-grid repeating timers: where each first fires, which fire together, late wake-ups, removal.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "platform/AlignedTimerSet.h"

namespace pavlune::platform {
namespace {

struct FirstCase {
    double interval;
    double start;
    double expected;
};

class FirstDue : public ::testing::TestWithParam<FirstCase> {};

TEST_P(FirstDue, IsTheMultipleNearestOneIntervalOnAndNeverSoonerThanHalfOne) {
    const auto& c = GetParam();
    const double due = AlignedTimerSet::firstDue(c.interval, c.start);
    EXPECT_DOUBLE_EQ(due, c.expected);
    EXPECT_GE(due - c.start, c.interval / 2 - 1e-9);
    EXPECT_LE(due - c.start, c.interval * 1.5 + 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Grid, FirstDue,
                         ::testing::Values(FirstCase{5.0, 0.0, 5.0}, FirstCase{5.0, 3.2, 10.0},
                                           FirstCase{5.0, 2.4, 5.0}, FirstCase{2.0, 0.9, 2.0},
                                           FirstCase{2.0, 1.1, 4.0}, FirstCase{5.0, 1000.01, 1005.0}));

// Runs the set the way its owner does: sleep until nextDue(), fire, repeat; records each wake-up's timers.
std::map<double, std::set<AlignedTimerSet::Id>> wakeUps(AlignedTimerSet& set, double until) {
    std::map<double, std::set<AlignedTimerSet::Id>> woke;
    while (auto due = set.nextDue()) {
        if (*due > until) break;
        auto fired = set.fireDue(*due);
        EXPECT_FALSE(fired.empty()) << "woken at " << *due << " for nothing";
        woke[*due].insert(fired.begin(), fired.end());
    }
    return woke;
}

TEST(AlignedTimerSet, TimersOfTheSamePeriodStartedApartFireInOneWakeUp) {
    AlignedTimerSet set;
    const auto tapCheck = set.add(5.0, 0.3);      // started at launch
    const auto secureInput = set.add(5.0, 1.7);   // started a little later
    const auto badges = set.add(2.0, 0.3);
    auto woke = wakeUps(set, 60.0);
    // Unaligned these would be 12 + 12 + 30 = 54 wake-ups a minute; on the grid 2 s and 5 s meet every 10 s.
    EXPECT_EQ(woke.size(), 36u);
    for (const auto& [at, ids] : woke) {
        EXPECT_EQ(ids.count(tapCheck), ids.count(secureInput)) << "at " << at;
    }
    EXPECT_EQ(woke.at(10.0), (std::set<AlignedTimerSet::Id>{tapCheck, secureInput, badges}));
}

TEST(AlignedTimerSet, ALateWakeUpFiresEachTimerOnceAndReturnsToTheGrid) {
    AlignedTimerSet set;
    const auto id = set.add(2.0, 0.0);
    EXPECT_TRUE(set.fireDue(1.5).empty());
    EXPECT_EQ(set.fireDue(9.3), std::vector<AlignedTimerSet::Id>{id});  // slept through 2, 4, 6, 8
    EXPECT_DOUBLE_EQ(*set.nextDue(), 10.0);
}

TEST(AlignedTimerSet, ARemovedTimerNeverFiresAndAnEmptySetIsNeverDue) {
    AlignedTimerSet set;
    const auto kept = set.add(5.0, 0.0);
    const auto removed = set.add(5.0, 0.0);
    set.remove(removed);
    EXPECT_EQ(set.fireDue(5.0), std::vector<AlignedTimerSet::Id>{kept});
    set.remove(kept);
    EXPECT_TRUE(set.empty());
    EXPECT_FALSE(set.nextDue());
}

TEST(AlignedTimerSet, TheGridStaysExactOverDaysOfRunning) {
    AlignedTimerSet set;
    set.add(5.0, 0.0);
    double last = 0;
    for (int i = 0; i < 100000; ++i) last = *set.nextDue(), set.fireDue(last);
    EXPECT_DOUBLE_EQ(last, 500000.0);
}

}  // namespace
}  // namespace pavlune::platform
