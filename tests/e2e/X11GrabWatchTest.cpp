// The grab tracker as the key source's connection feeds it, under a real X server, window manager and grabbers.
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/x11/GrabTracker.h"
#include "platform/posix/PollFdEventLoop.h"
#include "platform/x11/X11KeySource.h"
#include "support/SimFixture.h"
#include "support/x11/ChildProcess.h"
#include "support/x11/XSession.h"
#include "support/x11/XTestKeyboard.h"

namespace pavlune::test {
namespace {

using namespace std::chrono_literals;
using platform::x11::GrabTracker;
using Origin = GrabTracker::Origin;

// Checks what the grab tracker concludes when keyboard grabs come and go on a private X server. A
// key tap on the fixture's loop feeds the tracker, while grabs come from a helper process, a
// window of this process, the tap's own hotkey or a screen locker. Tracker state follows X events
// only while the loop runs, so the tests cause a grab, pump until the tracker shows it, and do the
// same for its end. The exception is the probe, whose answer is read without pumping.
class X11GrabWatchTest : public SimFixture {
protected:
    // The session comes first because the keyboard connects to its display.
    void SetUp() override {
        ASSERT_TRUE(session.start()) << session.error();
        keyboard = std::make_unique<XTestKeyboard>(session.display());
        ASSERT_TRUE(keyboard->isOpen());
    }
    // The tap is detached while the loop and the session still exist. It is null when a test ended
    // before startTap() had made one.
    void TearDown() override {
        if (tap) tap->detach();
        tap.reset();
    }

    void startTap() {
        platform::x11::X11KeySource::Options options;
        options.displayName = session.display();
        options.grabTracker = tracker;
        // Reads the member at each call, so a test can change popupOpen after the tap has started.
        options.ownPopupOpen = [this] { return popupOpen; };
        auto source = std::make_shared<platform::x11::X11KeySource>(loop, options);
        // Each key is let through; these tests look at the tracker and not at the events.
        tap = source->createTap([](const platform::KeyEvent&) { return true; });
        ASSERT_TRUE(tap);
        tap->setEnabled(true);
        tap->attach();
    }

    // Returns null, with a failure noted, if the process could not be started, so callers assert
    // on the result. A grabber that started but got no grab is still returned, with the
    // expectations below failed.
    std::unique_ptr<ChildProcess> startGrabber(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{PAVLUNE_E2E_KEYGRABBER};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        auto grabber = session.spawn(argv, {{}, true});
        if (!grabber) {
            ADD_FAILURE() << "the grabber did not start";
            return grabber;
        }
        // The tap keeps handling its events meanwhile, as the application's loop does.
        auto answered = [&] { return grabber->hasLine(LineMatch::exactly("grabbed")) || grabber->hasLine(LineMatch::exactly("refused")); };
        // With a tap the loop must keep running while the helper answers, and "refused" ends that
        // wait early instead of using up the 10 s. Without a tap there is nothing to pump, so it
        // simply waits for the line.
        EXPECT_TRUE(tap ? pumpUntil(answered) : grabber->waitUntilLine(LineMatch::exactly("grabbed"), 10s));
        // The wait above also succeeds on "refused"; this line tells the two answers apart.
        EXPECT_TRUE(grabber->hasLine(LineMatch::exactly("grabbed")));
        return grabber;
    }

    bool pumpUntil(const std::function<bool()>& condition) { return loop->runUntil(condition, 10s); }

    XSession session;
    std::unique_ptr<XTestKeyboard> keyboard;
    std::shared_ptr<platform::posix::PollFdEventLoop> loop = std::make_shared<platform::posix::PollFdEventLoop>();
    std::shared_ptr<GrabTracker> tracker = std::make_shared<GrabTracker>();
    std::shared_ptr<platform::EventTap> tap;
    bool popupOpen = false;
};

// A window of this very process holding the keyboard, as an open menu of ours does.
class OwnGrab {
public:
    // Opens a connection of its own, so to the server the window belongs to another client than
    // the tap, though both live in one process.
    explicit OwnGrab(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        window_ = xcb_generate_id(c_);
        // The values must follow the order of the mask bits: override-redirect first, then the
        // event mask. Override-redirect keeps the window manager from managing the window, so it
        // is mapped directly.
        const std::uint32_t values[] = {1, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 10, 10, 50, 50, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        xcb_map_window(c_, window_);
        // The window has to be mapped before grab() is called, as the server refuses a keyboard
        // grab on a window that is not viewable.
        sync();
    }
    // Closing the connection also makes the server destroy the window and end a grab still held.
    ~OwnGrab() { xcb_disconnect(c_); }
    // Waits for the server's answer. A missing reply and any status other than success, such as a
    // keyboard already grabbed, both give false.
    bool grab() {
        auto* reply = xcb_grab_keyboard_reply(
            c_, xcb_grab_keyboard(c_, 0, window_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
        const bool grabbed = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(reply);
        return grabbed;
    }
    void release() {
        // An ungrab has no reply, so the sync that follows makes sure the server has handled it.
        xcb_ungrab_keyboard(c_, XCB_CURRENT_TIME);
        sync();
    }
    // Some client (the tap) listens to the window's focus changes.
    bool focusWatched() {
        auto* attributes = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window_), nullptr);
        // all_event_masks joins the selections of all clients. This connection selected structure
        // events only, so the focus bit must come from another client.
        const bool watched = attributes && (attributes->all_event_masks & XCB_EVENT_MASK_FOCUS_CHANGE);
        std::free(attributes);
        return watched;
    }
    // Everything sent so far is handled, and the events it caused are on their way to every client.
    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

private:
    xcb_connection_t* c_;
    xcb_window_t window_ = XCB_NONE;
};

TEST_F(X11GrabWatchTest, ActiveGrabsAreSeenFromTheirFocusEventsAndTheirHolderIsNamed) {
    struct Case {
        const char* name;
        std::vector<std::string> grabber;
        // A grab on the client's own window can be traced to its process; the root window belongs
        // to no such client, so no pid is expected there.
        bool namesHolder;
    } cases[] = {
        {"a prompt grabbing on its own window", {"window"}, true},
        {"a grab on the root window", {"keyboard"}, false},
    };
    startTap();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto grabber = startGrabber(c.grabber);
        ASSERT_TRUE(grabber);
        ASSERT_TRUE(pumpUntil([&] { return tracker->isSecureInputEnabled(); }));
        EXPECT_EQ(tracker->holderPID(), c.namesHolder ? std::optional<pid_t>(grabber->pid()) : std::nullopt);
        EXPECT_FALSE(tracker->isScreenCovered());
        ASSERT_TRUE(grabber->writeLine("release"));
        // This wait does not run the tap's loop; the tracker learns of the release in the pump
        // that follows.
        ASSERT_TRUE(grabber->waitUntilLine(LineMatch::exactly("released"), 10s));
        EXPECT_TRUE(pumpUntil([&] { return !tracker->heldOrigin(); }));
    }

    // A window of ours, watched before it grabs: its owner is this process.
    {
        OwnGrab menu(session.display());
        ASSERT_TRUE(pumpUntil([&] { return menu.focusWatched(); }));  // the tap took its CreateNotify
        ASSERT_TRUE(menu.grab());
        // The same kind of grab as the prompt's, but held by this process: it is reported as a
        // held grab while secure input stays off.
        ASSERT_TRUE(pumpUntil([&] { return tracker->heldOrigin() == Origin::own; }));
        EXPECT_FALSE(tracker->isSecureInputEnabled());
        menu.release();
        EXPECT_TRUE(pumpUntil([&] { return !tracker->heldOrigin(); }));
    }
    // One that grabs before its creation reached us: no event names it, and a popup of ours is open.
    {
        OwnGrab menu(session.display());
        // Set before the grab, so the tap's callback already answers true when the loop gets to
        // the grab's events. Nothing is pumped between creating the window and grabbing.
        popupOpen = true;
        ASSERT_TRUE(menu.grab());
        ASSERT_TRUE(pumpUntil([&] { return tracker->heldOrigin() == Origin::own; }));
        EXPECT_FALSE(tracker->isSecureInputEnabled());
        menu.release();
        EXPECT_TRUE(pumpUntil([&] { return !tracker->heldOrigin(); }));
        // Cleared only once the release was seen, so the answer stays the same for as long as the
        // grab is tracked.
        popupOpen = false;
    }
}

TEST_F(X11GrabWatchTest, PassiveKeyGrabsOursAndTheManagersNeverCount) {
    // The helper takes the key code and the modifier mask as decimal text; the mask here is Mod4,
    // 64, which Super sets. No tap exists yet, so startGrabber() waits for the line directly.
    auto binding = startGrabber({"key", std::to_string(keyboard->keycode("AB03")),
                                 std::to_string(XCB_MOD_MASK_4)});
    ASSERT_TRUE(binding);
    startTap();

    // Our hotkey: the grab is ours while Tab is down, and gone with it.
    keyboard->press("LWIN");
    keyboard->press("TAB");
    // The server turns a passive key grab into an active one while its key is down, which is what
    // the tracker sees here.
    ASSERT_TRUE(pumpUntil([&] { return tracker->heldOrigin() == Origin::own; }));
    EXPECT_FALSE(tracker->isSecureInputEnabled());
    keyboard->release("TAB");
    // Super is still held at this point, so it is the release of Tab that ends the grab.
    EXPECT_TRUE(pumpUntil([&] { return !tracker->heldOrigin(); }));

    // Another client's binding: held while its key is down, ended with the key.
    keyboard->press("AB03");
    ASSERT_TRUE(pumpUntil([&] { return tracker->heldOrigin() == Origin::passiveKey; }));
    EXPECT_FALSE(tracker->isSecureInputEnabled());
    keyboard->release("AB03");
    EXPECT_TRUE(pumpUntil([&] { return !tracker->heldOrigin(); }));
    keyboard->release("LWIN");
    EXPECT_FALSE(tracker->isSecureInputEnabled());
}

TEST_F(X11GrabWatchTest, ProbeFindsAGrabFromBeforeTheWatchAndLeavesAFreeKeyboardFree) {
    auto prompt = startGrabber({"keyboard"});
    ASSERT_TRUE(prompt);
    startTap();
    EXPECT_FALSE(tracker->isSecureInputEnabled());  // no event announced it
    // The result is read on the next line without pumping, so confirmState() must have settled it
    // before it returns.
    tracker->confirmState();
    EXPECT_TRUE(tracker->isSecureInputEnabled());
    ASSERT_TRUE(prompt->writeLine("release"));
    ASSERT_TRUE(prompt->waitUntilLine(LineMatch::exactly("released"), 10s));
    ASSERT_TRUE(pumpUntil([&] { return !tracker->isSecureInputEnabled(); }));

    // With nobody holding it, the probe's own grab and release cancel out.
    tracker->confirmState();
    EXPECT_FALSE(tracker->isSecureInputEnabled());
    // The state is checked again after this wait, in case events caused by the probe itself arrive
    // late.
    EXPECT_TRUE(pumpUntil([&] { return !tracker->heldOrigin(); }));
    EXPECT_FALSE(tracker->isSecureInputEnabled());
}

TEST_F(X11GrabWatchTest, AScreenLockerCoversTheScreenWhileAPromptDoesNot) {
    startTap();
    auto prompt = startGrabber({"window"});
    ASSERT_TRUE(prompt);
    ASSERT_TRUE(pumpUntil([&] { return tracker->isSecureInputEnabled(); }));
    EXPECT_FALSE(tracker->isScreenCovered());
    // Drops the helper process instead of telling it to release. The keyboard must be free before
    // the locker starts, or its own grab would be refused.
    prompt.reset();
    ASSERT_TRUE(pumpUntil([&] { return !tracker->isSecureInputEnabled(); }));

    // With --nofork the locker stays in the process spawned here, so the handle keeps referring to
    // it. Its error output is merged in, to show up in the transcript if no grab is seen.
    auto locker = session.spawn({"i3lock", "--nofork"}, {{}, false, ChildProcess::Errors::merge});
    ASSERT_TRUE(locker);
    ASSERT_TRUE(pumpUntil([&] { return tracker->isSecureInputEnabled(); })) << "i3lock took no grab: "
                                                                             << locker->transcript();
    EXPECT_TRUE(tracker->isScreenCovered());
}

}  // namespace
}  // namespace pavlune::test
