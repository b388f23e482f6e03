// The focus history orders an application's windows: focused ones most recent first, the rest as listed.
#include <gtest/gtest.h>

#include "platform/WindowFocusHistory.h"
#include "platform/sim/SimWindowService.h"

namespace pavlune::platform {
namespace {

// Checks how remembered focus events reorder a list of windows. The tests report identifiers
// through focused() and read back either ordered(), which arranges a given list, or recent(),
// which returns the remembered identifiers, latest first. This helper turns windows into titles so
// that orders can be compared as text.
std::vector<std::string> titles(const std::vector<AppWindowRef>& windows) {
    std::vector<std::string> out;
    for (const auto& w : windows) out.push_back(w->title());
    return out;
}

TEST(WindowFocusHistoryTest, FocusedWindowsComeFirstMostRecentFirstThenTheRestInTheirOrder) {
    sim::SimWindowService service;
    std::vector<AppWindowRef> frontToBack;
    for (const char* name : {"a", "b", "c", "d", "e"}) frontToBack.push_back(service.addWindow(7, name, std::nullopt, false));
    WindowFocusHistory history;
    EXPECT_EQ(titles(history.ordered(frontToBack)), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    // Focusing d, b, d, e leaves e, d, b; a and c were never focused and follow in list order.
    for (const auto& w : {frontToBack[3], frontToBack[1], frontToBack[3], frontToBack[4]}) history.focused(w->identifier());
    history.focused(999);  // another application's window
    EXPECT_EQ(titles(history.ordered(frontToBack)), (std::vector<std::string>{"e", "d", "b", "a", "c"}));
    // The four are 999, e, d and b: the foreign identifier is remembered although ordered() has no
    // window for it.
    EXPECT_EQ(history.recent().size(), 4u) << "a window focused again moves, it is not listed twice";
}

TEST(WindowFocusHistoryTest, TheOldestAreForgottenBeyondTheCapacity) {
    WindowFocusHistory history;
    // Ten more than fit, so 1 to 10 drop out and 11 is the oldest left.
    for (std::uint64_t id = 1; id <= WindowFocusHistory::capacity + 10; ++id) history.focused(id);
    const auto recent = history.recent();
    ASSERT_EQ(recent.size(), WindowFocusHistory::capacity);
    EXPECT_EQ(recent.front(), WindowFocusHistory::capacity + 10);
    EXPECT_EQ(recent.back(), 11u);
}

}  // namespace
}  // namespace pavlune::platform
