// One table of key scenarios, checked on the simulated key tap, the X11 key source under Xvfb and the sway key
// source under a headless sway alike.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/KeyCodes.h"
#include "platform/posix/PollFdEventLoop.h"
#include "platform/wayland/SwayIpc.h"
#include "platform/wayland/SwayIpcMessage.h"
#include "platform/wayland/SwayKeySource.h"
#include "platform/wayland/WaylandDisplay.h"
#include "platform/x11/X11Permissions.h"
#include "settings/Settings.h"
#include "support/GestureLog.h"
#include "support/SimFixture.h"
#include "support/x11/SettingsKeySource.h"
#include "support/x11/WaylandSession.h"
#include "support/x11/WaylandKeyboard.h"
#include "support/x11/XSession.h"
#include "support/x11/XTestKeyboard.h"
#include "switcher/KeyboardEventHandler.h"

namespace pavlune::test {
namespace {

using namespace std::chrono_literals;
using platform::KeyEvent;

enum class Act { press, release, tap };

// A key by its XKB name, as a person types it: LWIN is the switcher modifier (Super).
struct Stroke {
    Act act;
    const char* key;
};

struct KeyScenario {
    const char* name;
    std::vector<Stroke> strokes;
    std::vector<std::string> gestures;
};

const std::vector<KeyScenario> scenarios = {
    {"SuperTabTabRelease",
     {{Act::press, "LWIN"}, {Act::tap, "TAB"}, {Act::tap, "TAB"}, {Act::release, "LWIN"}},
     {"cmdTab", "tab", "cmdReleased"}},
    {"ShiftTab",
     {{Act::press, "LWIN"}, {Act::tap, "TAB"}, {Act::press, "LFSH"}, {Act::tap, "TAB"}, {Act::release, "LFSH"},
      {Act::release, "LWIN"}},
     {"cmdTab", "shiftTab", "cmdReleased"}},
    {"Escape",
     {{Act::press, "LWIN"}, {Act::tap, "TAB"}, {Act::tap, "ESC"}, {Act::release, "LWIN"}},
     {"cmdTab", "esc"}},
    {"Digit",
     {{Act::press, "LWIN"}, {Act::tap, "TAB"}, {Act::tap, "AE03"}, {Act::release, "LWIN"}},
     {"cmdTab", "number 3"}},
    {"Quit",
     {{Act::press, "LWIN"}, {Act::tap, "TAB"}, {Act::tap, "AD01"}, {Act::release, "LWIN"}},
     {"cmdTab", "quit", "cmdReleased"}},
    {"ShortcutOfAnotherApplication",
     {{Act::press, "LWIN"}, {Act::tap, "AB03"}, {Act::release, "LWIN"}},
     {}},
};

// The simulated tap: strokes become the events the first platform's tap would deliver.
class SimKeys {
public:
    explicit SimKeys(platform::sim::SimDesktop& desktop) : desktop_(desktop) {}
    bool ready() { return true; }
    std::shared_ptr<platform::EventTapService> tapService() { return desktop_.eventTaps; }
    void type(const Stroke& stroke) {
        auto tap = desktop_.eventTaps->tap();
        ASSERT_TRUE(tap);
        const Key key = keyOf(stroke.key);
        if (key.flag != 0) {
            if (stroke.act == Act::tap) FAIL() << "modifiers are pressed and released";
            flags_ = stroke.act == Act::press ? (flags_ | key.flag) : (flags_ & ~key.flag);
            tap->inject({platform::flagsChangedEventType, key.code, flags_});
        } else if (stroke.act == Act::tap) {
            tap->inject({platform::keyDownEventType, key.code, flags_});
        }
        desktop_.scheduler->runUntilIdle();
    }
    void settle() { desktop_.scheduler->runUntilIdle(); }

private:
    struct Key {
        std::uint16_t code;
        std::uint64_t flag;
    };
    static Key keyOf(const std::string& name) {
        if (name == "LWIN") return {platform::leftCmdKeyCode, platform::commandFlag};
        if (name == "LFSH") return {platform::leftShiftKeyCode, platform::shiftFlag};
        if (name == "TAB") return {platform::tabKeyCode, 0};
        if (name == "ESC") return {platform::escKeyCode, 0};
        if (name == "AD01") return {platform::qKeyCode, 0};
        if (name == "AE03") return {platform::digitKeyCodes[3], 0};
        if (name == "AB03") return {8, 0};  // C
        ADD_FAILURE() << "no key code for " << name;
        return {0, 0};
    }

    platform::sim::SimDesktop& desktop_;
    std::uint64_t flags_ = 0;
};

// The real one: XTEST keys on a private Xvfb, read by the X11 key source on its own connection.
class X11Keys {
public:
    explicit X11Keys(platform::sim::SimDesktop& desktop) : desktop_(desktop) {}
    bool ready() {
        if (!session_.start()) {
            ADD_FAILURE() << session_.error();
            return false;
        }
        keyboard_ = std::make_unique<XTestKeyboard>(session_.display());
        if (!keyboard_->isOpen()) return false;
        desktop_.services.permissions = std::make_shared<platform::x11::X11Permissions>(session_.display());
        platform::installServices(desktop_.services);
        return true;
    }
    std::shared_ptr<platform::EventTapService> tapService() {
        auto source = settingsKeySource(session_.display(), loop_);
        return std::make_shared<Counting>(source, delivered_);
    }
    void type(const Stroke& stroke) {
        const std::size_t before = delivered_;
        switch (stroke.act) {
            case Act::press: keyboard_->press(stroke.key); break;
            case Act::release: keyboard_->release(stroke.key); break;
            case Act::tap: keyboard_->tap(stroke.key); break;
        }
        // At a person's pace: the next key comes once the tap has seen this one (and grabbed what it grabs).
        EXPECT_TRUE(pump([&] { return delivered_ > before; })) << stroke.key;
    }
    void settle() {
        // X typed last: once the tap has it, it has everything typed before.
        const std::size_t before = delivered_;
        keyboard_->tap("AB02");
        EXPECT_TRUE(pump([&] { return delivered_ > before; }));
        desktop_.scheduler->runUntilIdle();
    }

private:
    // Counts what the real tap delivers to the state machine.
    class Counting : public platform::EventTapService {
    public:
        Counting(std::shared_ptr<platform::EventTapService> inner, std::size_t& count)
            : inner_(std::move(inner)), count_(count) {}
        std::shared_ptr<platform::EventTap> createTap(Callback callback) override {
            return inner_->createTap([this, callback](const KeyEvent& event) {
                ++count_;
                return callback(event);
            });
        }

    private:
        std::shared_ptr<platform::EventTapService> inner_;
        std::size_t& count_;
    };

    bool pump(const std::function<bool()>& condition) {
        return loop_->runUntil(
            [&] {
                desktop_.scheduler->runUntilIdle();
                return condition();
            },
            10s);
    }

    platform::sim::SimDesktop& desktop_;
    XSession session_;
    std::unique_ptr<XTestKeyboard> keyboard_;
    std::shared_ptr<platform::posix::PollFdEventLoop> loop_ = std::make_shared<platform::posix::PollFdEventLoop>();
    std::size_t delivered_ = 0;
};

// The real one under sway: keys from a virtual keyboard, the hotkey from sway's binding events, the rest through
// the gesture's own surface.
class SwayKeys {
public:
    explicit SwayKeys(platform::sim::SimDesktop& desktop) : desktop_(desktop) {}
    bool ready() {
        if (!sway_.start()) {
            ADD_FAILURE() << sway_.error();
            return false;
        }
        const auto socket = (sway_.runtime() / sway_.waylandDisplay()).string();
        keyboard_ = WaylandKeyboard::connect(socket);
        display_ = platform::wayland::WaylandDisplay::connect(loop_, socket);
        watcher_ = platform::wayland::SwayIpc::connect(sway_.ipcSocket());
        if (!keyboard_ || !display_ || !watcher_) return false;
        watcher_->onEvent = [this](std::uint32_t type, const nlohmann::json& event) {
            if (type == platform::wayland::SwayIpcMessage::bindingEvent) ++bindings_;
            if (type == platform::wayland::SwayIpcMessage::tickEvent) lastTick_ = event.value("payload", "");
        };
        return watcher_->subscribe({"binding", "tick"}, *loop_);
    }
    std::shared_ptr<platform::EventTapService> tapService() {
        platform::wayland::SwayKeySource::Options options;
        options.ipcSocket = sway_.ipcSocket();
        auto source = std::make_shared<platform::wayland::SwayKeySource>(display_, loop_, options);
        return std::make_shared<Keeping>(source, delivered_, tap_);
    }
    void type(const Stroke& stroke) {
        const std::size_t before = delivered_;
        const int bindingsBefore = bindings_;
        switch (stroke.act) {
            case Act::press: keyboard_->press(stroke.key); break;
            case Act::release: keyboard_->release(stroke.key); break;
            case Act::tap: keyboard_->tap(stroke.key); break;
        }
        sync();
        // At a person's pace: a key that fired the hotkey is followed once the tap has it and its surface holds
        // the keyboard.
        if (bindings_ > bindingsBefore) {
            EXPECT_TRUE(pump([&] {
                auto tap = tap_.lock();
                return delivered_ > before && tap && (!tap->isSwitching() || tap->holdsKeyboard());
            })) << stroke.key;
        }
    }
    void settle() {
        sync();
        desktop_.scheduler->runUntilIdle();
    }

private:
    // Keeps the tap the handler makes, to see whether its surface holds the keyboard.
    class Keeping : public platform::EventTapService {
    public:
        Keeping(std::shared_ptr<platform::EventTapService> inner, std::size_t& count,
                std::weak_ptr<platform::wayland::SwayKeyTap>& tap)
            : inner_(std::move(inner)), count_(count), tap_(tap) {}
        std::shared_ptr<platform::EventTap> createTap(Callback callback) override {
            auto tap = inner_->createTap([this, callback](const KeyEvent& event) {
                ++count_;
                return callback(event);
            });
            tap_ = std::dynamic_pointer_cast<platform::wayland::SwayKeyTap>(tap);
            return tap;
        }

    private:
        std::shared_ptr<platform::EventTapService> inner_;
        std::size_t& count_;
        std::weak_ptr<platform::wayland::SwayKeyTap>& tap_;
    };

    // Everything the compositor sent us and the IPC subscribers for the keys so far has been read: our own
    // connection's round trip, then a tick, which reaches every subscriber after the bindings before it.
    void sync() {
        display_->roundtrip();
        const std::string payload = "sync-" + std::to_string(++ticks_);
        watcher_->request(platform::wayland::SwayIpcMessage::sendTick, payload);
        EXPECT_TRUE(pump([&] { return lastTick_ == payload; }));
    }
    bool pump(const std::function<bool()>& condition) {
        return loop_->runUntil(
            [&] {
                desktop_.scheduler->runUntilIdle();
                return condition();
            },
            10s);
    }

    platform::sim::SimDesktop& desktop_;
    WaylandSession sway_;
    std::unique_ptr<WaylandKeyboard> keyboard_;
    std::shared_ptr<platform::posix::PollFdEventLoop> loop_ = std::make_shared<platform::posix::PollFdEventLoop>();
    std::shared_ptr<platform::wayland::WaylandDisplay> display_;
    std::shared_ptr<platform::wayland::SwayIpc> watcher_;
    std::weak_ptr<platform::wayland::SwayKeyTap> tap_;
    std::size_t delivered_ = 0;
    int bindings_ = 0;
    int ticks_ = 0;
    std::string lastTick_;
};

template <class Backend>
class KeyScenarioContract : public SimFixture {
protected:
    void SetUp() override {
        KeyboardEventHandler::resetShared();
        Settings::shared().setShowNumberShortcuts(true);
        ASSERT_TRUE(backend.ready());
        desktop.services.eventTaps = backend.tapService();
        platform::installServices(desktop.services);
        auto handler = KeyboardEventHandler::shared();
        gestureLog.attach(*handler);
        ASSERT_TRUE(handler->start());
        started = true;
    }
    void TearDown() override {
        if (started) KeyboardEventHandler::shared()->stop();
        KeyboardEventHandler::resetShared();
    }

    Backend backend{desktop};
    GestureLog gestureLog;
    bool started = false;
};

using Backends = ::testing::Types<SimKeys, X11Keys, SwayKeys>;
TYPED_TEST_SUITE(KeyScenarioContract, Backends);

TYPED_TEST(KeyScenarioContract, EachScenarioReportsItsGestures) {
    for (const auto& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        this->gestureLog.names.clear();
        for (const auto& stroke : scenario.strokes) this->backend.type(stroke);
        this->backend.settle();
        EXPECT_EQ(this->gestureLog.names, scenario.gestures);
        // Every scenario ends with the modifier up and no gesture in progress.
        auto handler = KeyboardEventHandler::shared();
        EXPECT_FALSE(handler->isCmdHeld);
        EXPECT_FALSE(handler->isSwitcherActive);
    }
}

}  // namespace
}  // namespace pavlune::test
