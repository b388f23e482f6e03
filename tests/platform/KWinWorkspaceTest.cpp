// The applications as KWin's script reports them: grouping by process, the focus order, the notices between
// reports, the commands an activation sends, reports that are not reports; and the names of Plasma's keys.
#include "platform/kwin/KWinWorkspace.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/kwin/KGlobalAccelShortcuts.h"
#include "platform/kwin/KWinScript.h"

namespace pavlune::platform::kwin {
namespace {

nlohmann::json window(const std::string& id, pid_t pid, const std::string& desktopFile, bool minimized = false) {
    return {{"id", id}, {"pid", pid}, {"resourceClass", desktopFile + "-class"}, {"desktopFile", desktopFile},
            {"caption", desktopFile + " window"}, {"minimized", minimized}};
}

std::string report(std::vector<nlohmann::json> windows, const std::string& active) {
    return nlohmann::json{{"windows", windows}, {"active", active}}.dump();
}

class KWinWorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        KWinWorkspace::Options options;
        options.sendCommand = [this](const std::string& command) { commands.push_back(command); };
        workspace = KWinWorkspace::create(options);
        for (auto notice : {WorkspaceNotice::didLaunch, WorkspaceNotice::didTerminate, WorkspaceNotice::didActivate}) {
            subscriptions.push_back(workspace->observe(notice, [this, notice](RunningApplicationRef app) {
                const char* kind = notice == WorkspaceNotice::didLaunch      ? "launch "
                                   : notice == WorkspaceNotice::didTerminate ? "terminate "
                                                                             : "activate ";
                notices.push_back(kind + app->localizedName().value_or("?"));
            }));
        }
    }
    std::vector<std::string> names() {
        std::vector<std::string> list;
        for (const auto& app : workspace->runningApplications()) list.push_back(app->localizedName().value_or("?"));
        return list;
    }
    RunningApplicationRef named(const std::string& name) {
        for (const auto& app : workspace->runningApplications()) {
            if (app->localizedName() == name) return app;
        }
        return nullptr;
    }

    std::shared_ptr<KWinWorkspace> workspace;
    std::vector<SubscriptionRef> subscriptions;
    std::vector<std::string> notices;
    std::vector<std::string> commands;
};

TEST_F(KWinWorkspaceTest, WindowsOfAProcessAreOneApplicationInTheOrderOfTheirFocus) {
    const auto editor1 = window("{e1}", 100, "editor"), editor2 = window("{e2}", 100, "editor");
    const auto term = window("{t}", 200, "term");
    // KWin tells no pid for some windows: each stands alone, with no process of ours behind it.
    nlohmann::json stray = window("{s}", 0, "");
    stray["resourceClass"] = "stray";
    ASSERT_TRUE(workspace->reported(report({editor1, term, stray}, "{t}")));
    EXPECT_EQ(names(), (std::vector<std::string>{"term", "stray", "editor"}));
    EXPECT_EQ(notices, (std::vector<std::string>{"launch editor", "launch stray", "launch term", "activate term"}));
    EXPECT_TRUE(named("term")->hasLocalProcess());
    EXPECT_EQ(named("term")->processIdentifier(), 200);
    EXPECT_FALSE(named("stray")->hasLocalProcess());
    EXPECT_LT(named("stray")->processIdentifier(), 0);

    notices.clear();
    // A second window of the editor's process is no new application; its focus moves the editor up.
    ASSERT_TRUE(workspace->reported(report({editor1, term, stray, editor2}, "{e2}")));
    EXPECT_EQ(names(), (std::vector<std::string>{"editor", "term", "stray"}));
    EXPECT_EQ(notices, (std::vector<std::string>{"activate editor"}));
    EXPECT_EQ(workspace->frontmostApplication()->localizedName(), "editor");

    notices.clear();
    // Our panel holds the keyboard: no window is active, and nothing moves.
    ASSERT_TRUE(workspace->reported(report({editor1, term, stray, editor2}, "")));
    EXPECT_EQ(names(), (std::vector<std::string>{"editor", "term", "stray"}));
    EXPECT_EQ(workspace->frontmostApplication()->localizedName(), "editor");
    EXPECT_TRUE(notices.empty());

    // The editor goes when its last window does, not before; its place is its remaining window's, which never
    // had the focus: among those, the newest first.
    ASSERT_TRUE(workspace->reported(report({editor1, term, stray}, "{t}")));
    EXPECT_EQ(names(), (std::vector<std::string>{"term", "stray", "editor"}));
    notices.clear();
    ASSERT_TRUE(workspace->reported(report({term, stray}, "{t}")));
    EXPECT_EQ(names(), (std::vector<std::string>{"term", "stray"}));
    EXPECT_EQ(notices, (std::vector<std::string>{"terminate editor"}));
}

TEST_F(KWinWorkspaceTest, ActivatingAndQuittingSendTheScriptItsCommands) {
    ASSERT_TRUE(workspace->reported(report({window("{a}", 100, "editor"), window("{b}", 100, "editor")}, "{a}")));
    ASSERT_TRUE(workspace->reported(report({window("{a}", 100, "editor"), window("{b}", 100, "editor")}, "{b}")));
    auto editor = named("editor");
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->activate());
    // The most recently focused window in sight; past a minimised one; when all are, the most recent.
    ASSERT_TRUE(workspace->reported(
        report({window("{a}", 100, "editor"), window("{b}", 100, "editor", true)}, "{a}")));
    ASSERT_TRUE(workspace->reported(
        report({window("{a}", 100, "editor"), window("{b}", 100, "editor", true)}, "{b}")));
    EXPECT_TRUE(editor->activate());
    ASSERT_TRUE(workspace->reported(
        report({window("{a}", 100, "editor", true), window("{b}", 100, "editor", true)}, "")));
    EXPECT_TRUE(editor->activate());
    EXPECT_TRUE(editor->terminate());
    EXPECT_EQ(commands, (std::vector<std::string>{"activate {b}", "activate {a}", "activate {b}", "close {b}",
                                                  "close {a}"}));
    // Gone from the next report: nothing left to send to.
    ASSERT_TRUE(workspace->reported(report({}, "")));
    EXPECT_FALSE(editor->activate());
    EXPECT_FALSE(editor->terminate());
}

TEST_F(KWinWorkspaceTest, WhatIsNoReportChangesNothing) {
    ASSERT_TRUE(workspace->reported(report({window("{a}", 100, "editor")}, "{a}")));
    const std::string deep = std::string(100, '[') + std::string(100, ']');
    for (const std::string& bad : {std::string("not json"), std::string("[]"), std::string(R"({"active": "{a}"})"),
                                   std::string(R"({"windows": {"{a}": 1}})"), deep}) {
        EXPECT_FALSE(workspace->reported(bad)) << bad;
        EXPECT_EQ(names(), (std::vector<std::string>{"editor"})) << bad;
    }
    // Entries that are not windows are passed over; the rest of the report counts.
    ASSERT_TRUE(workspace->reported(
        R"({"windows": [3, {"pid": 5}, {"id": "", "pid": 6}, {"id": "{a}", "pid": "100"}], "active": 7})"));
    EXPECT_EQ(names().size(), 1u);
    EXPECT_FALSE(named("editor")) << "the window lost its desktop file's name with the report that did not tell it";
}

TEST(KWinScriptTest, ThePlasmaNamesOfTheHotkeys) {
    struct Case {
        const char* hotkey;
        bool reverse;
        const char* sequence;
        int code;
    };
    for (const auto& c : {Case{"Super+Tab", false, "Meta+Tab", 0x10000000 | 0x01000001},
                          Case{"Super+Tab", true, "Meta+Shift+Tab", 0x10000000 | 0x02000000 | 0x01000001},
                          Case{"Alt+Tab", false, "Alt+Tab", 0x08000000 | 0x01000001},
                          Case{"Alt+Tab", true, "Alt+Shift+Tab", 0x08000000 | 0x02000000 | 0x01000001}}) {
        EXPECT_EQ(KWinScript::keySequence(c.hotkey, c.reverse), c.sequence);
        EXPECT_EQ(KGlobalAccelShortcuts::keyCode(c.sequence), c.code) << c.sequence;
    }
    EXPECT_NE(KWinScript::actionName("Super+Tab", false), KWinScript::actionName("Alt+Tab", false));
    EXPECT_NE(KWinScript::actionName("Super+Tab", false), KWinScript::actionName("Super+Tab", true));
    for (const char* unknown : {"", "Super", "Super+Q", "Tab+Super", "Hyper+Tab"}) {
        EXPECT_FALSE(KGlobalAccelShortcuts::keyCode(unknown)) << unknown;
    }
}

}  // namespace
}  // namespace pavlune::platform::kwin
