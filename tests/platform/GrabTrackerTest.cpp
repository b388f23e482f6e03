// The grab tracker's state from focus-event sequences and probe answers; own and passive-key grabs never count.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/x11/GrabTracker.h"

namespace pavlune::platform::x11 {
namespace {

using Origin = GrabTracker::Origin;

// Replays scripted keyboard-grab events and probe answers into a GrabTracker and compares the
// state it settles on. Each Step becomes one call on the tracker, and the order of the steps is
// what decides the result. The second test supplies hooks instead, to see when the tracker asks
// for a window's owner or for a probe. An absent window means that the event named none.
struct Step {
    enum Kind { start, end, keysUp, probeGrabbed, probeFree } kind;
    std::optional<GrabTracker::Window> window = std::nullopt;
    Origin origin = Origin::foreign;
};

// Two things are compared per case because they can differ: a grab discovered by the probe alone
// is held, yet has no known window.
TEST(GrabTrackerTest, EventSequencesDecideWhetherAForeignGrabIsHeld) {
    // A passive-key grab is judged by what comes first. Start, end, keysUp leaves nothing held,
    // since the grab went with its key. Start, keysUp without an end means the grab has outlived
    // the key, so it counts as foreign and 0x100 becomes the holder.
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool enabled;
        std::optional<GrabTracker::Window> holder;
    } cases[] = {
        {"nothing seen", {}, false, std::nullopt},
        {"a prompt's grab", {{Step::start, 0x400001}}, true, 0x400001},
        {"grab and release", {{Step::start, 0x400001}, {Step::end}}, false, std::nullopt},
        {"the focus-in names the window after the focus-out", {{Step::start}, {Step::start, 0x400007}}, true, 0x400007},
        {"a later event without a window keeps it", {{Step::start, 0x400007}, {Step::start}}, true, 0x400007},
        {"our own grab", {{Step::start, 0x200001, Origin::own}}, false, std::nullopt},
        {"the manager's key binding while its key is down", {{Step::start, 0x100, Origin::passiveKey}}, false, std::nullopt},
        {"the manager's binding ends with its key", {{Step::start, 0x100, Origin::passiveKey}, {Step::end}, {Step::keysUp}},
         false, std::nullopt},
        {"a passive grab that outlives its key", {{Step::start, 0x100, Origin::passiveKey}, {Step::keysUp}}, true, 0x100},
        {"grab from before we watched, found by the probe", {{Step::probeGrabbed}}, true, std::nullopt},
        {"probe finds the keyboard free after a missed release", {{Step::start, 0x400001}, {Step::probeFree}}, false,
         std::nullopt},
        {"probe agrees with a known grab and keeps its window", {{Step::start, 0x400001}, {Step::probeGrabbed}}, true,
         0x400001},
        {"probe while a passive grab outlives its key keeps its window",
         {{Step::start, 0x400003, Origin::passiveKey}, {Step::probeGrabbed}}, true, 0x400003},
        {"probe while our own menu holds the keyboard", {{Step::start, 0x200005, Origin::own}, {Step::probeGrabbed}},
         false, std::nullopt},
        {"a foreign grab after our own", {{Step::start, 0x200001, Origin::own}, {Step::start, 0x400002}}, true, 0x400002},
    };
    for (const auto& c : cases) {
        // A fresh tracker per case keeps one sequence from leaking into the next. It has no hooks,
        // so probe answers are fed in by hand.
        GrabTracker tracker;
        for (const auto& step : c.steps) {
            switch (step.kind) {
            case Step::start: tracker.grabStarted(step.window, step.origin); break;
            case Step::end: tracker.grabEnded(); break;
            case Step::keysUp: tracker.keysReleased(); break;
            case Step::probeGrabbed: tracker.probeAnswered(true); break;
            case Step::probeFree: tracker.probeAnswered(false); break;
            }
        }
        EXPECT_EQ(tracker.isSecureInputEnabled(), c.enabled) << c.name;
        EXPECT_EQ(tracker.holderWindow(), c.holder) << c.name;
    }
}

TEST(GrabTrackerTest, HolderPidComesFromTheWindowOwnerAndTheProbeRunsOnlyWhenConfirming) {
    int probes = 0;
    std::vector<GrabTracker::Window> asked;
    GrabTracker::Hooks hooks;
    // Only 0x400001 has a known owner; for other windows the hook answers nothing, as for a window
    // whose process cannot be told.
    hooks.windowOwner = [&](GrabTracker::Window window) -> std::optional<pid_t> {
        asked.push_back(window);
        return window == 0x400001 ? std::optional<pid_t>(4242) : std::nullopt;
    };
    hooks.probe = [&] { ++probes; };
    GrabTracker tracker(hooks);
    EXPECT_EQ(tracker.holderPID(), std::nullopt);
    EXPECT_TRUE(asked.empty());  // no grab: the server is not asked
    tracker.grabStarted(0x400001, Origin::foreign);
    // Reading the state, however often, must not start a probe; only confirmState() does so below.
    for (int i = 0; i < 10; ++i) tracker.isSecureInputEnabled();
    EXPECT_EQ(probes, 0);
    EXPECT_EQ(tracker.holderPID(), 4242);
    // A newer foreign grab replaces the holder. Its owner is unknown, so the earlier 4242 must not
    // linger as the answer.
    tracker.grabStarted(0x500000, Origin::foreign);
    EXPECT_EQ(tracker.holderPID(), std::nullopt);
    tracker.confirmState();
    EXPECT_EQ(probes, 1);
}

}  // namespace
}  // namespace pavlune::platform::x11
