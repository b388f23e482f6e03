// Most-recently-used keys, ordering of the switcher list, and recording an activation.
#include "model/MruOrder.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <random>

#include "model/RunningAppProvider.h"
#include "platform/sim/SimImage.h"

namespace pavlune {
namespace {

// Checks how stored most-recently-used keys are formed, how they arrange running applications and
// how an activation updates them. Tables of small cases fix the rules of orderByMru and
// movedToFront. A separate case sends the list through JSON repeatedly to show that a key with
// broken UTF-8 remains a single entry. Finally, random lists are ordered both by orderByMru and by
// a simple reference version, and the results must agree position by position.
AppInfo record(pid_t pid, std::string name, std::optional<std::string> bundle = std::nullopt) {
    // Must run before the name is moved away below. As a missing bundle is always filled in here,
    // records that really lack one are built directly as AppInfo.
    if (!bundle) bundle = "org.example." + name;
    return AppInfo{std::move(name), platform::sim::SimImage::named("icon"), pid, std::move(bundle), std::nullopt};
}

std::vector<pid_t> pids(const std::vector<AppInfo>& apps) {
    std::vector<pid_t> out;
    for (const auto& app : apps) out.push_back(app.pid);
    return out;
}

TEST(MruOrderTest, KeyIsBundleIdentifierOrUnknownThenName) {
    EXPECT_EQ(MruOrder::mruKey(record(1, "Mail", "com.apple.mail")), "com.apple.mail:Mail");
    EXPECT_EQ(MruOrder::mruKey(AppInfo{"N", nullptr, 1, std::nullopt, std::nullopt}), "unknown:N");
    // The parts are joined without escaping, so colons inside them remain and a key cannot be
    // split back reliably; it is only fit for comparing whole.
    EXPECT_EQ(MruOrder::mruKey(record(1, "a:b", "x:y")), "x:y:a:b");
}

TEST(MruOrderTest, OrderingCases) {
    // Running A, B, C in name order; pids 1, 2, 3.
    const std::vector<AppInfo> abc = {record(1, "A"), record(2, "B"), record(3, "C")};
    const std::string a = "org.example.A:A", b = "org.example.B:B", c = "org.example.C:C";
    struct Case {
        const char* label;
        std::vector<AppInfo> apps;
        std::vector<std::string> mru;
        std::vector<std::string> hidden;
        std::optional<pid_t> active;
        std::vector<pid_t> expected;
    };
    // Has a name but no bundle identifier, so its key is "unknown:N".
    const AppInfo nameless{"N", nullptr, 9, std::nullopt, std::nullopt};
    // A, two instances of B, C.
    auto abcc = [] { return std::vector<AppInfo>{record(1, "A"), record(2, "B"), record(3, "B"), record(4, "C")}; };
    // Each stored key places at most one application, the first still unplaced. With b, c, a
    // stored and B running as pids 2 and 3, b takes 2, c takes 4, a takes 1, and 3 is left for the
    // end. The frontmost application moves up last: b, a gives 2, 1, 3, and active pid 1 turns
    // that into 1, 2, 3.
    const Case cases[] = {
        {"empty order, frontmost first", abc, {}, {}, 3, {3, 1, 2}},
        {"stored order then pool, frontmost first", abc, {b, a}, {}, 1, {1, 2, 3}},
        {"keys of apps not running are skipped", abc, {"x:Gone", c, "y:Gone"}, {}, std::nullopt, {3, 1, 2}},
        {"hidden frontmost is left out, others keep order", abc, {c}, {b}, 2, {3, 1}},
        {"hidden key in the stored order places nothing", abc, {a, b}, {a}, std::nullopt, {2, 3}},
        {"no frontmost: stored order then pool", abc, {c, a}, {}, std::nullopt, {3, 1, 2}},
        {"unlisted frontmost changes nothing", abc, {c, a}, {}, 77, {3, 1, 2}},
        {"two instances, key stored once: the other ends in the pool", abcc(), {b, c, a}, {}, std::nullopt,
         {2, 4, 1, 3}},
        {"two instances, key stored twice: both placed", abcc(), {b, b, c, a}, {}, std::nullopt, {2, 3, 4, 1}},
        {"no bundle identifier hidden as unknown:N", {record(1, "A"), nameless}, {}, {"unknown:N"}, std::nullopt, {1}},
        {"no bundle identifier placed as unknown:N", {record(1, "A"), nameless}, {"unknown:N"}, {}, std::nullopt,
         {9, 1}},
        {"nothing running", {}, {a}, {}, 1, {}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.label);
        EXPECT_EQ(pids(RunningAppProvider::orderByMru(t.apps, t.mru, t.hidden, t.active)), t.expected);
    }
}

TEST(MruOrderTest, MovedToFrontCases) {
    struct Case {
        const char* label;
        std::vector<std::string> keys;
        std::vector<std::string> expected;
    };
    // The result holds each key once, not just the activated one: in the last case a and b are
    // each stored twice and keep the place of their first copy.
    const Case cases[] = {
        {"empty list", {}, {"k"}},
        {"already first", {"k", "a"}, {"k", "a"}},
        {"middle", {"a", "b", "k", "c", "d"}, {"k", "a", "b", "c", "d"}},
        {"every copy removed", {"k", "a", "k", "b", "k"}, {"k", "a", "b"}},
        {"absent", {"a", "b"}, {"k", "a", "b"}},
        {"other keys stored twice kept once", {"a", "b", "a", "k", "b"}, {"k", "a", "b"}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.label);
        EXPECT_EQ(MruOrder::movedToFront("k", t.keys), t.expected);
    }
    // Activating twice in a row leaves one copy at the front.
    EXPECT_EQ(MruOrder::movedToFront("k", MruOrder::movedToFront("k", {"a"})), (std::vector<std::string>{"k", "a"}));
}

TEST(MruOrderTest, AKeyOfIllFormedUtf8IsStoredOnceAcrossStarts) {
    // WM_CLASS "Bad\xc3(": the stored list is JSON, read back at every start and written after each switch.
    AppInfo app;
    // The byte C3 announces a two-byte character, but "(" cannot continue it, so the name is not
    // valid UTF-8.
    app.name = "Bad\xC3(";
    app.pid = 7;
    auto storedAndReadBack = [](const std::vector<std::string>& keys) {
        // The replace handler writes U+FFFD for the broken byte; with the default strict handler
        // dump would throw.
        const auto text = nlohmann::json(keys).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        return nlohmann::json::parse(text).get<std::vector<std::string>>();
    };
    std::vector<std::string> stored{"unknown:Other"};
    // If the key kept its raw byte while the list held the replaced form, the two would not match
    // at the second start, and the application would then be stored twice.
    for (int start = 0; start < 3; ++start) stored = storedAndReadBack(MruOrder::movedToFront(MruOrder::mruKey(app), stored));
    // EF BF BD is U+FFFD in UTF-8, standing where the single byte C3 was.
    EXPECT_EQ(stored, (std::vector<std::string>{"unknown:Bad\xEF\xBF\xBD(", "unknown:Other"}));
}

// The ordering as written: a linear search of the pool for every stored key.
std::vector<AppInfo> referenceOrder(const std::vector<AppInfo>& apps, const std::vector<std::string>& mruOrder,
                                    const std::vector<std::string>& hidden, std::optional<pid_t> activePid) {
    // Hidden applications are dropped before anything is placed, so neither a stored key nor the
    // active pid can bring one back.
    std::vector<AppInfo> pool;
    for (const auto& app : apps) {
        if (std::find(hidden.begin(), hidden.end(), MruOrder::mruKey(app)) == hidden.end()) pool.push_back(app);
    }
    std::vector<AppInfo> result;
    for (const auto& key : mruOrder) {
        for (auto it = pool.begin(); it != pool.end(); ++it) {
            if (MruOrder::mruKey(*it) == key) {
                result.push_back(*it);
                pool.erase(it);
                // Leaving at once is required because erase invalidates the iterator. It also
                // limits a key to one instance; a repeated key finds the next one.
                break;
            }
        }
    }
    // Whatever no key claimed follows in its original order.
    result.insert(result.end(), pool.begin(), pool.end());
    if (activePid) {
        for (std::size_t i = 0; i < result.size(); ++i) {
            if (result[i].pid == *activePid) {
                // Copied first, since erasing destroys or overwrites the element at this position.
                // Only the first record with the pid is moved, and a pid that is not in the list
                // changes nothing.
                AppInfo front = result[i];
                result.erase(result.begin() + static_cast<std::ptrdiff_t>(i));
                result.insert(result.begin(), front);
                break;
            }
        }
    }
    return result;
}

TEST(MruOrderTest, IndexedOrderingMatchesTheLinearSearch) {
    // The fixed seed makes the rounds repeatable, so the round number in a failure message can be
    // reproduced with the same standard library.
    std::mt19937 random(20240611);
    // Gives 0 to below - 1, so the argument must be at least 1.
    auto pick = [&random](int below) { return std::uniform_int_distribution<int>(0, below - 1)(random); };
    for (int round = 0; round < 1000; ++round) {
        const int distinct = 1 + pick(12);
        // Every third number has no bundle identifier: 3 yields the key "unknown:app3", 4 yields
        // "b4:app4".
        auto keyOf = [](int n) { return n % 3 == 0 ? std::optional<std::string>() : "b" + std::to_string(n); };
        std::vector<AppInfo> apps;
        // Can be 0, which covers the empty list as well.
        const int count = pick(15);
        for (int i = 0; i < count; ++i) {
            const int n = pick(distinct);  // repeats make duplicate running instances
            // Pids repeat now and then as well; the first with the active pid goes in front.
            apps.push_back(AppInfo{"app" + std::to_string(n), nullptr, static_cast<pid_t>(100 + pick(count + 3)),
                                   keyOf(n), std::nullopt});
        }
        auto randomKey = [&] {
            const int n = pick(distinct + 3);  // some keys match nothing
            return AppInfo{"app" + std::to_string(n), nullptr, 0, keyOf(n), std::nullopt};
        };
        std::vector<std::string> mru, hidden;
        for (int i = pick(20); i > 0; --i) mru.push_back(MruOrder::mruKey(randomKey()));  // duplicates likely
        for (int i = pick(3); i > 0; --i) hidden.push_back(MruOrder::mruKey(randomKey()));
        std::optional<pid_t> active;
        // One round in four, on average, has no frontmost application. The range reaches two pids
        // beyond those handed out above, so the active one may also be missing from the list.
        if (pick(4) != 0) active = static_cast<pid_t>(100 + pick(count + 5));

        const auto expected = referenceOrder(apps, mru, hidden, active);
        const auto actual = RunningAppProvider::orderByMru(apps, mru, hidden, active);
        // Has to stop the test on a mismatch, because the loop below indexes both lists by the
        // length of one.
        ASSERT_EQ(actual.size(), expected.size()) << "round " << round;
        for (std::size_t i = 0; i < actual.size(); ++i) {
            // Compare whole records: pids alone may repeat.
            ASSERT_EQ(actual[i].pid, expected[i].pid) << "round " << round << " position " << i;
            ASSERT_EQ(actual[i].name, expected[i].name) << "round " << round << " position " << i;
            ASSERT_EQ(actual[i].bundleIdentifier, expected[i].bundleIdentifier) << "round " << round;
        }
    }
}

}  // namespace
}  // namespace pavlune
