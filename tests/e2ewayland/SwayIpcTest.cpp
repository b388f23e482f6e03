// sway's IPC as the switcher speaks it, against a real headless sway: a binding added at run time reaches the
// subscriber when the keyboard types it, commands report their errors, and sway going away is noticed.
#include "platform/wayland/SwayIpc.h"

#include <gtest/gtest.h>

#include "platform/posix/PollFdEventLoop.h"
#include "platform/wayland/SwayIpcMessage.h"
#include "support/x11/WaylandSession.h"
#include "support/x11/WaylandKeyboard.h"

namespace pavlune::platform::wayland {
namespace {

using namespace std::chrono_literals;
using test::WaylandSession;
using test::WaylandKeyboard;

// Each test gets its own sway. Members are destroyed in reverse order, so the keyboard and the IPC
// connection go before the session they talk to.
class SwayIpcTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The order matters: the socket and display names used below are read from a session that
        // has started. A failed assertion here ends the set-up, and the test body is then skipped.
        ASSERT_TRUE(sway.start()) << sway.error();
        ipc = SwayIpc::connect(sway.ipcSocket());
        ASSERT_TRUE(ipc);
        std::string error;
        keyboard = WaylandKeyboard::connect((sway.runtime() / sway.waylandDisplay()).string(), &error);
        ASSERT_TRUE(keyboard) << error;
    }

    WaylandSession sway;
    std::shared_ptr<SwayIpc> ipc;
    std::unique_ptr<WaylandKeyboard> keyboard;
    posix::PollFdEventLoop loop;
};

TEST_F(SwayIpcTest, ARunTimeBindingReachesTheSubscriberAsItsCommand) {
    std::vector<std::string> commands;
    // The handler captures a local by reference, so the loop must not deliver events once the test
    // body has returned.
    ipc->onEvent = [&](std::uint32_t type, const nlohmann::json& event) {
        if (type != SwayIpcMessage::bindingEvent) return;
        commands.push_back(event["binding"].value("command", ""));
    };
    ASSERT_TRUE(ipc->subscribe({"binding"}, loop));
    // One request carries two commands separated by a semicolon, and the answer holds one outcome
    // for each, in order. The count is asserted before either is indexed.
    const auto outcomes = ipc->run("bindsym --no-repeat Mod4+Tab nop pavlune-test-forward; "
                                   "bindsym --no-repeat Mod4+Shift+Tab nop pavlune-test-reverse");
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_TRUE(outcomes[0].success && outcomes[1].success) << outcomes[0].error << outcomes[1].error;

    ASSERT_TRUE(keyboard->tapChord({"LWIN", "TAB"}));
    ASSERT_TRUE(keyboard->tapChord({"LWIN", "LFSH", "TAB"}));
    // Events are handled while the loop runs, so both chords may be typed first and collected
    // here. The exact comparison that follows also checks their order.
    ASSERT_TRUE(loop.runUntil([&] { return commands.size() >= 2; }, 5s));
    EXPECT_EQ(commands, (std::vector<std::string>{"nop pavlune-test-forward", "nop pavlune-test-reverse"}));
}

TEST_F(SwayIpcTest, RequestsAnswerAndFailingCommandsSayWhy) {
    auto version = ipc->request(SwayIpcMessage::getVersion);
    ASSERT_TRUE(version);
    EXPECT_EQ(version->value("variant", ""), "sway");
    // An unknown command is still answered: one outcome with success false and an error text, not
    // an empty list.
    const auto outcomes = ipc->run("nosuchcommand");
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_FALSE(outcomes[0].success);
    EXPECT_FALSE(outcomes[0].error.empty());
    // The connection stays usable after a failed command.
    EXPECT_TRUE(ipc->request(SwayIpcMessage::getTree));
}

TEST_F(SwayIpcTest, SwayQuittingClosesTheEventsAndFailsRequests) {
    bool closed = false;
    ipc->onClosed = [&] { closed = true; };
    ASSERT_TRUE(ipc->subscribe({"shutdown"}, loop));
    // The virtual keyboard is a client of this sway, so it disconnects while the compositor is
    // still there.
    keyboard.reset();
    sway.stop();
    EXPECT_TRUE(loop.runUntil([&] { return closed; }, 10s));
    EXPECT_FALSE(ipc->request(SwayIpcMessage::getVersion, {}, 1s));
}

}  // namespace
}  // namespace pavlune::platform::wayland

namespace pavlune::platform::wayland {
namespace {

// sway drops every binding added at run time when it reloads its configuration, and says so: a binding added
// again after the announcement fires again.
TEST_F(SwayIpcTest, AReloadDropsRunTimeBindingsAndAnnouncesItself) {
    std::vector<std::string> commands;
    int reloads = 0;
    ipc->onEvent = [&](std::uint32_t type, const nlohmann::json& event) {
        if (type == SwayIpcMessage::bindingEvent) commands.push_back(event["binding"].value("command", ""));
        // A reload is told apart from ordinary workspace changes by its change field, hence the
        // subscription to both event types.
        if (type == SwayIpcMessage::workspaceEvent && event.value("change", "") == "reload") ++reloads;
    };
    ASSERT_TRUE(ipc->subscribe({"binding", "workspace"}, loop));
    ASSERT_EQ(ipc->run("bindsym --no-repeat Mod4+Tab nop before").size(), 1u);
    ASSERT_EQ(ipc->run("reload").size(), 1u);
    // Binding again before the announcement could let the reload drop the new binding too.
    ASSERT_TRUE(loop.runUntil([&] { return reloads > 0; }, 5s));
    const auto bindAgain = ipc->run("bindsym --no-repeat Mod4+Tab nop after");
    ASSERT_EQ(bindAgain.size(), 1u);
    EXPECT_TRUE(bindAgain[0].success) << bindAgain[0].error;
    ASSERT_TRUE(keyboard->tapChord({"LWIN", "TAB"}));
    ASSERT_TRUE(loop.runUntil([&] { return !commands.empty(); }, 5s));
    // Both bindings use the same chord, so the command text shows which one fired: one tap, one
    // event, from the second.
    EXPECT_EQ(commands, std::vector<std::string>{"nop after"});
}

}  // namespace
}  // namespace pavlune::platform::wayland
