// sway's tree read as windows: focus order across containers, Xwayland's class, the scratchpad, and odd input.
#include "platform/wayland/SwayTree.h"

#include <gtest/gtest.h>

namespace pavlune::platform::wayland {
namespace {

nlohmann::json con(std::int64_t id, pid_t pid, const char* appId, bool focused = false) {
    return {{"id", id},           {"type", "con"},        {"pid", pid},
            {"app_id", appId ? nlohmann::json(appId) : nlohmann::json(nullptr)},
            {"focused", focused}, {"shell", "xdg_shell"}, {"nodes", nlohmann::json::array()}};
}

TEST(SwayTreeTest, WindowsComeInFocusOrderWithTheirIdentity) {
    auto xterm = con(12, 300, nullptr);
    xterm["shell"] = "xwayland";
    xterm["window_properties"] = {{"class", "XTerm"}, {"instance", "xterm"}, {"title", "x"}};
    const nlohmann::json tree = {
        {"id", 1}, {"type", "root"}, {"focus", {3, 2}},
        {"nodes",
         {{{"id", 2}, {"type", "output"}, {"name", "__i3"}, {"focus", {4}},
           {"nodes", {{{"id", 4}, {"type", "workspace"}, {"name", "__i3_scratch"},
                       {"floating_nodes", {{{"id", 20}, {"type", "floating_con"}, {"pid", 500}, {"app_id", "notes"}}}}}}}},
          {{"id", 3}, {"type", "output"}, {"name", "HEADLESS-1"}, {"focus", {5}},
           {"nodes",
            {{{"id", 5}, {"type", "workspace"}, {"name", "1"}, {"focus", {12, 11}},
              {"nodes", {con(10, 100, "foot"), con(11, 200, "org.gnome.Calculator", true), xterm}}}}}}}}};
    const auto windows = SwayTree::windows(tree);
    ASSERT_EQ(windows.size(), 4u);
    // The focused window first, then the workspace's focus list (12 before 11), the unlisted one, the scratchpad.
    EXPECT_EQ(windows[0].conId, 11);
    EXPECT_TRUE(windows[0].focused);
    EXPECT_EQ(windows[1].conId, 12);
    EXPECT_TRUE(windows[1].xwayland);
    EXPECT_EQ(windows[1].xClass, "XTerm");
    EXPECT_EQ(windows[1].xInstance, "xterm");
    EXPECT_EQ(windows[2].appId, "foot");
    EXPECT_FALSE(windows[2].hidden);
    EXPECT_EQ(windows[3].pid, 500);
    EXPECT_TRUE(windows[3].hidden);
}

TEST(SwayTreeTest, OddNodesAreSkippedNeverThrown) {
    const nlohmann::json cases[] = {
        nullptr,
        "text",
        {{"type", "con"}, {"id", 1}},                                    // no process
        {{"type", "con"}, {"id", 1}, {"pid", -5}},                       // no real process
        {{"type", "con"}, {"id", "x"}, {"pid", 5}},                      // no usable id
        {{"type", "workspace"}, {"id", 1}, {"pid", 5}},                  // not a window
        {{"type", "con"}, {"id", 1}, {"pid", 5}, {"app_id", 7}, {"nodes", "no"}, {"focus", {"a", nullptr}}},
    };
    std::size_t found = 0;
    for (const auto& c : cases) EXPECT_NO_THROW(found += SwayTree::windows(c).size());
    EXPECT_EQ(found, 1u);  // the last: a window whose app_id is not text
}

}  // namespace
}  // namespace pavlune::platform::wayland
