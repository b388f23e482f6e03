// Start-up permission check: log lines in order, the system prompt, the explaining alert, the unconditional request.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "settings/Settings.h"
#include "support/SimFixture.h"
#include "switcher/AccessibilityChecker.h"

namespace pavlune {
namespace {

using Strings = std::vector<std::string>;

// One row sets what the fake permission service answers and what the check must then do. In the
// two "after" fields nullopt means that the prompt or the request changes nothing.
struct PermissionCase {
    const char* name;
    bool trusted;
    std::optional<bool> trustedAfterPrompt;
    bool listenAccess;
    std::optional<bool> listenAfterRequest;
    // Each row has four lines in the same order: the accessibility check, the Input Monitoring
    // check, the request and its result.
    Strings expectedLines;
    // True in exactly the rows where `trusted` is false, whatever the prompt leads to.
    bool expectPrompt;
    // True only when the prompt did not bring the permission either.
    bool expectAlert;
};

// Two rows show why the lines are logged when they are. TrustedByThePromptingCheckNeedsNoAlert
// still logs 未許可 first, because that line holds the answer from before the prompt.
// InputMonitoringGrantedAtTheRequest logs 未許可 for the check and 許可 for the result.
const PermissionCase permissionCases[] = {
    {"BothGranted", true, std::nullopt, true, std::nullopt,
     {"[Pavlune] アクセシビリティ権限チェック: 許可済み", "[Pavlune] Input Monitoring権限チェック: 許可済み",
      "[Pavlune] Input Monitoring権限を要求（無条件）", "[Pavlune] Input Monitoring権限要求結果: 許可"},
     false, false},
    {"AccessibilityMissing", false, std::nullopt, true, std::nullopt,
     {"[Pavlune] アクセシビリティ権限チェック: 未許可", "[Pavlune] Input Monitoring権限チェック: 許可済み",
      "[Pavlune] Input Monitoring権限を要求（無条件）", "[Pavlune] Input Monitoring権限要求結果: 許可"},
     true, true},
    {"InputMonitoringMissing", true, std::nullopt, false, std::nullopt,
     {"[Pavlune] アクセシビリティ権限チェック: 許可済み", "[Pavlune] Input Monitoring権限チェック: 未許可",
      "[Pavlune] Input Monitoring権限を要求（無条件）", "[Pavlune] Input Monitoring権限要求結果: 未許可"},
     false, false},
    {"InputMonitoringGrantedAtTheRequest", true, std::nullopt, false, true,
     {"[Pavlune] アクセシビリティ権限チェック: 許可済み", "[Pavlune] Input Monitoring権限チェック: 未許可",
      "[Pavlune] Input Monitoring権限を要求（無条件）", "[Pavlune] Input Monitoring権限要求結果: 許可"},
     false, false},
    {"TrustedByThePromptingCheckNeedsNoAlert", false, true, true, std::nullopt,
     {"[Pavlune] アクセシビリティ権限チェック: 未許可", "[Pavlune] Input Monitoring権限チェック: 許可済み",
      "[Pavlune] Input Monitoring権限を要求（無条件）", "[Pavlune] Input Monitoring権限要求結果: 許可"},
     true, false},
    {"NothingGranted", false, std::nullopt, false, std::nullopt,
     {"[Pavlune] アクセシビリティ権限チェック: 未許可", "[Pavlune] Input Monitoring権限チェック: 未許可",
      "[Pavlune] Input Monitoring権限を要求（無条件）", "[Pavlune] Input Monitoring権限要求結果: 未許可"},
     true, true},
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// PermissionCase. Without it a failure would print the struct as raw bytes.
void PrintTo(const PermissionCase& c, std::ostream* os) { *os << c.name; }

// The settings store is up before the check runs, as at launch; its own start-up lines are not ours.
class AccessibilityCheckerTest : public test::SimFixture, public ::testing::WithParamInterface<PermissionCase> {
protected:
    void SetUp() override {
        Settings::shared();
        desktop.log->clear();
    }
};

TEST_P(AccessibilityCheckerTest, LogsPromptsExplainsAndAlwaysRequests) {
    const auto& c = GetParam();
    auto& permissions = *desktop.permissions;
    permissions.trusted = c.trusted;
    permissions.trustedAfterPrompt = c.trustedAfterPrompt;
    permissions.listenAccess = c.listenAccess;
    permissions.listenAccessAfterRequest = c.listenAfterRequest;
    // The request comes only after the alert is dismissed.
    std::size_t requestsWhileShown = 99, linesWhileShown = 99;
    // Looks at the counters in the middle of ensureAccessibility(), since the totals afterwards
    // cannot show the order. The starting value 99 matches no expected count, so a hook that did
    // not run cannot pass for one that did.
    desktop.alerts->whileShown = [&](const platform::Alert&) {
        requestsWhileShown = permissions.requestCalls;
        linesWhileShown = desktop.log->lines().size();
    };

    AccessibilityChecker::ensureAccessibility();

    // Compares the whole list, so a missing, extra or swapped line fails as well.
    EXPECT_EQ(desktop.log->lines(), c.expectedLines);
    EXPECT_EQ(permissions.promptCalls, c.expectPrompt ? 1u : 0u);
    EXPECT_EQ(permissions.preflightCalls, 1u);
    // Exactly one request in each row, also where listen access was there from the start.
    EXPECT_EQ(permissions.requestCalls, 1u);
    ASSERT_EQ(desktop.alerts->shown.size(), c.expectAlert ? 1u : 0u);
    if (c.expectAlert) {
        EXPECT_EQ(requestsWhileShown, 0u);
        // Both checks have been logged by then, and the line announcing the request has not.
        EXPECT_EQ(linesWhileShown, 2u);
    }
}

// The row's name becomes the test's suffix, so names must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Permissions, AccessibilityCheckerTest, ::testing::ValuesIn(permissionCases),
                         [](const auto& info) { return std::string(info.param.name); });

class AccessibilityAlertTest : public test::SimFixture {
protected:
    void SetUp() override {
        Settings::shared();
        desktop.log->clear();
    }
};

TEST_F(AccessibilityAlertTest, AlertIsAWarningWithOneOkButtonInTheChosenLanguage) {
    desktop.permissions->trusted = false;
    AccessibilityChecker::ensureAccessibility();
    // The language changes between two runs of the same check, so the second alert must pick up
    // its texts anew. The first run uses the language the fixture starts with, which the
    // expectations below show to be Japanese.
    Settings::shared().setLanguage("en");
    AccessibilityChecker::ensureAccessibility();

    // An ASSERT, because the lines below index both alerts.
    ASSERT_EQ(desktop.alerts->shown.size(), 2u);
    const auto& ja = desktop.alerts->shown[0];
    EXPECT_EQ(ja.messageText, "アクセシビリティ権限が必要です");
    EXPECT_FALSE(ja.informativeText.empty());
    EXPECT_EQ(ja.style, platform::AlertStyle::warning);
    EXPECT_EQ(ja.buttons, std::vector<std::string>{"OK"});
    const auto& en = desktop.alerts->shown[1];
    EXPECT_EQ(en.messageText, "Accessibility Permission Required");
    // Only a difference is asked for, so the wording may change as long as the two languages do
    // not share one text.
    EXPECT_NE(en.informativeText, ja.informativeText);
    EXPECT_EQ(en.buttons, std::vector<std::string>{"OK"});
}

TEST_F(AccessibilityAlertTest, WithoutPermissionOrAlertServicesEverythingReadsAsMissing) {
    desktop.services.permissions = nullptr;
    desktop.services.alerts = nullptr;
    // The pointers are cleared first and the changed set is then installed, so the check runs with
    // neither service.
    platform::installServices(desktop.services);
    AccessibilityChecker::ensureAccessibility();
    // All four lines still appear: a missing service reads as a refusal and does not cut the
    // sequence short.
    EXPECT_EQ(desktop.log->lines(),
              (Strings{"[Pavlune] アクセシビリティ権限チェック: 未許可", "[Pavlune] Input Monitoring権限チェック: 未許可",
                       "[Pavlune] Input Monitoring権限を要求（無条件）", "[Pavlune] Input Monitoring権限要求結果: 未許可"}));
}

}  // namespace
}  // namespace pavlune
