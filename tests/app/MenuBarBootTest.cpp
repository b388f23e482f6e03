// The --login switch, the position seed and the first-run login registration.
#include <gtest/gtest.h>

#include "BuildConfig.h"
#include "app/MenuBarBoot.h"
#include "support/SimFixture.h"

namespace pavlune {
namespace {

using platform::LoginItemStatus;

// Tests MenuBarBoot against simulated services: the --login switch, the default position and the
// registration at first launch. The link between them is the preferences domain, where a stored
// login flag, true or false, keeps ensureRegistered from registering again. The switch tests go
// through run, which collects the printed lines and returns an exit status, or nothing when the
// launch should go on. A relaunch separates one launch from the next, after which the tests
// compare call counts and the stored flag.
constexpr const char* notRegisteredText = "未登録（ログイン時に起動しません）";
constexpr const char* enabledText = "登録済み（ログイン時に起動します）";
constexpr const char* approvalText = "要許可（システム設定 > 一般 > ログイン項目 で有効にしてください）";
constexpr const char* notFoundText = "未登録（/Applications に入れてから実行してください）";
constexpr const char* usageText = "使い方: --login on|off|status";

class MenuBarBootTest : public test::SimFixture {
protected:
    platform::sim::SimPreferencesDomain& defaults() { return *desktop.preferences->domain(build::bundleIdentifier); }
    // An absent key gives nothing, while a stored false comes back as a value. The tests depend on
    // that difference, so hasValue is asked first.
    std::optional<platform::PreferenceValue> flag() {
        auto& domain = defaults();
        if (!domain.hasValue(MenuBarBoot::loginRegisteredKey)) return std::nullopt;
        return domain.object(MenuBarBoot::loginRegisteredKey);
    }
    // Runs the switch and collects what it printed.
    std::optional<int> run(const std::vector<std::string>& arguments) {
        // Cleared first, so printed holds the output of the latest run only.
        printed.clear();
        return MenuBarBoot::handleLoginArguments(arguments, [this](const std::string& line) { printed.push_back(line); });
    }
    std::vector<std::string> printed;
};

// One row: the service's state and errors before the run, then the expected line, exit status and
// flag. afterRegister matters only where a registration succeeds; the other rows just carry
// enabled.
struct LoginCase {
    const char* name;
    std::vector<std::string> arguments;
    LoginItemStatus before;
    std::optional<std::string> registerError;
    std::optional<std::string> unregisterError;
    LoginItemStatus afterRegister;
    std::string line;
    int exitStatus;
    std::optional<bool> storedFlag;  // nothing: the key stays absent
};

TEST_F(MenuBarBootTest, EveryLoginValuePrintsOneLineAndEndsWithItsStatus) {
    const auto unknown = static_cast<LoginItemStatus>(7);
    // A status query exits with 0 only for enabled, while on and off exit with 0 whenever the
    // service call went through, even if approval is still pending. The flag follows successful
    // changes: on stores true, off stores false, and a failure, a query or a usage error leaves
    // the key absent. In "first switch wins" the first --login is followed by off, so the later on
    // is ignored.
    const std::vector<LoginCase> cases = {
        {"last argument means status", {"pavlune", "--login"}, LoginItemStatus::enabled, {}, {}, LoginItemStatus::enabled, enabledText, 0, {}},
        {"status not registered", {"pavlune", "--login", "status"}, LoginItemStatus::notRegistered, {}, {}, LoginItemStatus::enabled, notRegisteredText, 1, {}},
        {"status needs approval", {"pavlune", "--login", "status"}, LoginItemStatus::requiresApproval, {}, {}, LoginItemStatus::enabled, approvalText, 1, {}},
        {"status not found", {"pavlune", "--login", "status"}, LoginItemStatus::notFound, {}, {}, LoginItemStatus::enabled, notFoundText, 1, {}},
        {"status unknown", {"pavlune", "--login", "status"}, unknown, {}, {}, LoginItemStatus::enabled, "不明", 1, {}},
        {"on", {"pavlune", "--login", "on"}, LoginItemStatus::notRegistered, {}, {}, LoginItemStatus::enabled, enabledText, 0, true},
        {"on held for approval", {"pavlune", "--login", "on"}, LoginItemStatus::notRegistered, {}, {}, LoginItemStatus::requiresApproval, approvalText, 0, true},
        {"on fails", {"pavlune", "--login", "on"}, LoginItemStatus::notRegistered, "no bundle", {}, LoginItemStatus::enabled, "登録に失敗しました: no bundle", 1, {}},
        {"off", {"pavlune", "--login", "off"}, LoginItemStatus::enabled, {}, {}, LoginItemStatus::enabled, notRegisteredText, 0, false},
        {"off fails", {"pavlune", "--login", "off"}, LoginItemStatus::enabled, {}, "read-only", LoginItemStatus::enabled, "解除に失敗しました: read-only", 1, {}},
        {"values are case-sensitive", {"pavlune", "--login", "ON"}, LoginItemStatus::enabled, {}, {}, LoginItemStatus::enabled, usageText, 1, {}},
        {"unknown word", {"pavlune", "--login", "yes"}, LoginItemStatus::enabled, {}, {}, LoginItemStatus::enabled, usageText, 1, {}},
        {"empty value", {"pavlune", "--login", ""}, LoginItemStatus::enabled, {}, {}, LoginItemStatus::enabled, usageText, 1, {}},
        {"first switch wins", {"pavlune", "-v", "--login", "off", "--login", "on"}, LoginItemStatus::enabled, {}, {}, LoginItemStatus::enabled, notRegisteredText, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one desktop. Without this the true stored by "on held for approval" would
        // still be there for "on fails", which expects no key.
        defaults().remove(MenuBarBoot::loginRegisteredKey);
        desktop.log->clear();
        auto& items = *desktop.loginItems;
        items.currentStatus = c.before;
        items.statusAfterRegister = c.afterRegister;
        items.registerError = c.registerError;
        items.unregisterError = c.unregisterError;

        EXPECT_EQ(run(c.arguments), c.exitStatus);
        EXPECT_EQ(printed, std::vector<std::string>{c.line});
        // Wraps the expected flag in the same optional type that flag returns, so an absent key
        // matches only nothing and a stored false matches only false.
        EXPECT_EQ(flag(), c.storedFlag ? std::optional<platform::PreferenceValue>(*c.storedFlag) : std::nullopt);
        EXPECT_TRUE(desktop.log->lines().empty()) << "the command line never logs";
    }
}

TEST_F(MenuBarBootTest, WithoutTheSwitchTheLaunchGoesOnUntouched) {
    // Only a separate argument spelled --login is the switch, so "--login=on" and a bare "login"
    // pass through. The empty list has not even a program name and must be accepted too.
    for (const auto& arguments : std::vector<std::vector<std::string>>{{}, {"pavlune"}, {"pavlune", "--login=on"}, {"pavlune", "login", "on"}}) {
        EXPECT_EQ(run(arguments), std::nullopt);
    }
    EXPECT_TRUE(printed.empty());
    EXPECT_EQ(desktop.loginItems->registerCalls + desktop.loginItems->unregisterCalls, 0);
    EXPECT_FALSE(flag());
}

TEST_F(MenuBarBootTest, FirstRunRegistersOnceAndLaterRunsLeaveItAlone) {
    MenuBarBoot::ensureRegistered();
    EXPECT_EQ(desktop.loginItems->registerCalls, 1);
    EXPECT_EQ(flag(), platform::PreferenceValue(true));

    // The stored flag and the call counter both survive the relaunch, so a count still at 1 means
    // the second launch did not register.
    relaunch();
    MenuBarBoot::ensureRegistered();
    EXPECT_EQ(desktop.loginItems->registerCalls, 1);
}

TEST_F(MenuBarBootTest, FailedFirstRegistrationIsLoggedAndTriedAgainAtTheNextLaunch) {
    desktop.loginItems->registerError = "not inside a bundle";
    MenuBarBoot::ensureRegistered();
    // A failure stores no flag, and its absence is what lets the next launch try again.
    EXPECT_FALSE(flag());
    EXPECT_EQ(desktop.log->lines(),
              std::vector<std::string>{"Pavlune: ログイン時起動の登録に失敗しました（not inside a bundle）"});

    desktop.loginItems->registerError.reset();
    relaunch();
    MenuBarBoot::ensureRegistered();
    // Counts attempts, not successes: the failed one and the one after the relaunch.
    EXPECT_EQ(desktop.loginItems->registerCalls, 2);
    EXPECT_EQ(flag(), platform::PreferenceValue(true));
}

TEST_F(MenuBarBootTest, AUsersOffIsRespectedAtTheNextLaunch) {
    desktop.loginItems->currentStatus = LoginItemStatus::enabled;
    ASSERT_EQ(run({"pavlune", "--login", "off"}), 0);

    relaunch();
    // The switch stored false instead of removing the key. ensureRegistered goes by whether a
    // value exists, not by its truth, so false stops it as well as true.
    MenuBarBoot::ensureRegistered();
    EXPECT_EQ(desktop.loginItems->registerCalls, 0);
    EXPECT_EQ(desktop.loginItems->currentStatus, LoginItemStatus::notRegistered);
    EXPECT_EQ(flag(), platform::PreferenceValue(false));
}

TEST_F(MenuBarBootTest, PositionIsSeededOnlyWhenNoValueOfAnyTypeExists) {
    MenuBarBoot::seedPosition();
    EXPECT_EQ(defaults().object(MenuBarBoot::positionKey), platform::PreferenceValue(std::int64_t{300}));
    // Checked apart from the value, because comparing numbers need not tell 300 from 300.0.
    EXPECT_TRUE(defaults().object(MenuBarBoot::positionKey)->is_number_integer());

    // A fraction, a string and zero all count as an existing position. A check for a nonzero or
    // numeric value would replace 0 or "left" with 300.
    for (const auto& existing : {platform::PreferenceValue(812.5), platform::PreferenceValue("left"),
                                 platform::PreferenceValue(std::int64_t{0})}) {
        defaults().set(MenuBarBoot::positionKey, existing);
        MenuBarBoot::seedPosition();
        EXPECT_EQ(defaults().object(MenuBarBoot::positionKey), existing);
    }
}

TEST_F(MenuBarBootTest, ARegisteredDefaultDoesNotCountAsAStoredFlag) {
    // Only a value in the domain itself stops the first-run registration.
    defaults().registerDefaults({{MenuBarBoot::loginRegisteredKey, true}, {MenuBarBoot::positionKey, std::int64_t{5}}});
    // Both keys now have a registered default, yet neither has a value in the domain. So the
    // registration still takes place and a position is still written.
    MenuBarBoot::ensureRegistered();
    MenuBarBoot::seedPosition();
    EXPECT_EQ(desktop.loginItems->registerCalls, 1);
    EXPECT_TRUE(defaults().hasValue(MenuBarBoot::positionKey));
}

}  // namespace
}  // namespace pavlune
