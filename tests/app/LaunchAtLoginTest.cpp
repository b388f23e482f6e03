// The settings window's login-item wrapper: its log lines and the state it reports.
#include <gtest/gtest.h>

#include "BuildConfig.h"
#include "app/LaunchAtLogin.h"
#include "support/SimFixture.h"

namespace pavlune {
namespace {

using platform::LoginItemStatus;

// Drives LaunchAtLogin against the simulated login-item service and checks what a switch leaves
// behind: the line in the log and the state isEnabled reports. A test sets the simulated status
// and errors first and then calls the wrapper.
class LaunchAtLoginTest : public test::SimFixture {};

TEST_F(LaunchAtLoginTest, SwitchingLogsTheOutcomeAndNeverTouchesTheFirstRunFlag) {
    struct Case {
        bool enable;
        std::optional<std::string> registerError, unregisterError;
        std::string line;
        bool enabledAfter;
    };
    const std::vector<Case> cases = {
        {true, {}, {}, "[Pavlune] ログイン項目に登録しました", true},
        {false, {}, {}, "[Pavlune] ログイン項目から解除しました", false},
        {true, "disk full", {}, "[Pavlune] ログイン項目の変更に失敗: disk full", false},
        {false, {}, "permission denied", "[Pavlune] ログイン項目の変更に失敗: permission denied", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        desktop.log->clear();
        auto& items = *desktop.loginItems;
        // Starts from the opposite state, so success has to change the status and failure shows by
        // leaving it: "disk full" stays off, "permission denied" stays on.
        items.currentStatus = c.enable ? LoginItemStatus::notRegistered : LoginItemStatus::enabled;
        items.registerError = c.registerError;
        items.unregisterError = c.unregisterError;
        LaunchAtLogin::setEnabled(c.enable);
        EXPECT_EQ(desktop.log->lines(), std::vector<std::string>{c.line});
        EXPECT_EQ(LaunchAtLogin::isEnabled(), c.enabledAfter);
    }
    // Checked after all four switches, the failed ones included, so none of them may have written
    // the key.
    EXPECT_FALSE(desktop.preferences->domain(build::bundleIdentifier)->hasValue("menuBarBoot.loginRegistered"));
}

TEST_F(LaunchAtLoginTest, OnlyTheEnabledStatusCountsAsOn) {
    // Besides the named statuses a raw 9 is cast in, and it too has to read as off.
    for (auto status : {LoginItemStatus::notRegistered, LoginItemStatus::requiresApproval, LoginItemStatus::notFound,
                        static_cast<LoginItemStatus>(9)}) {
        desktop.loginItems->currentStatus = status;
        EXPECT_FALSE(LaunchAtLogin::isEnabled());
    }
    desktop.loginItems->currentStatus = LoginItemStatus::enabled;
    EXPECT_TRUE(LaunchAtLogin::isEnabled());
}

TEST_F(LaunchAtLoginTest, RegistrationHeldForApprovalLogsSuccessButStaysOff) {
    // The status the simulated service takes once registration succeeds. No error comes back, so
    // success is logged although the item is not on yet.
    desktop.loginItems->statusAfterRegister = LoginItemStatus::requiresApproval;
    LaunchAtLogin::setEnabled(true);
    EXPECT_EQ(desktop.log->count("ログイン項目に登録しました"), 1u);
    EXPECT_FALSE(LaunchAtLogin::isEnabled());
}

TEST_F(LaunchAtLoginTest, AMissingServiceIsAFailureNotACrash) {
    desktop.services.loginItems = nullptr;
    // Installs the changed set of services again, now with a null login-item service.
    platform::installServices(desktop.services);
    LaunchAtLogin::setEnabled(true);
    EXPECT_EQ(desktop.log->count("[Pavlune] ログイン項目の変更に失敗: "), 1u);
    EXPECT_FALSE(LaunchAtLogin::isEnabled());
}

}  // namespace
}  // namespace pavlune
