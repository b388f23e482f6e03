// The focused password field over a private accessibility bus with real GTK windows, and the screen-lock answers.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "IsolatedBus.h"
#include "support/x11/XSession.h"
#include "platform/freedesktop/AtspiPasswordFields.h"
#include "platform/freedesktop/DBusScreenLock.h"

namespace pavlune::platform::freedesktop {
namespace {

// Asks two questions over a private bus: does an application have a focused password field, and is
// the screen locked. The password tests start the accessibility launcher and two GTK windows
// inside a display of their own, look each window up by process id, and then query it. The lock
// tests run a small screen saver service from the `clients` folder and compare the answer with the
// state it was told to report. In both, a bus name must have an owner before anything that relies
// on it starts, so each step waits for the one before.
const std::string clients = PAVLUNE_DBUS_TEST_CLIENTS;

// Lists the applications afresh on each call and takes the first with this pid. It gives nullopt
// until the process has registered, which lets a wait poll it.
std::optional<AccessibleApplication> applicationOf(AtspiPasswordFields& fields, pid_t pid) {
    for (const auto& app : fields.applications())
        if (app.pid == pid) return app;
    return std::nullopt;
}

TEST(AtspiPasswordFieldsTest, NoAccessibilityBusYieldsNothing) {
    test::IsolatedBus bus;
    ASSERT_FALSE(bus.address().empty());
    const char* saved = ::getenv("AT_SPI_BUS_ADDRESS");
    // Copied because the pointer from getenv may not survive the change to the environment. After
    // this, `saved` only tells whether the variable was set at all.
    std::string restore = saved ? saved : "";
    ::unsetenv("AT_SPI_BUS_ADDRESS");
    AtspiPasswordFields::Options options;
    options.sessionBusAddress = bus.address();
    AtspiPasswordFields fields(options);
    EXPECT_TRUE(fields.applications().empty());
    // A made-up application, with no accessibility bus on which to reach it: the query has to come
    // back with false.
    EXPECT_FALSE(fields.hasFocusedPasswordField({":1.1", 1, "/org/a11y/atspi/accessible/root"}, 0.3));
    if (saved) ::setenv("AT_SPI_BUS_ADDRESS", restore.c_str(), 1);
}

TEST(AtspiPasswordFieldsTest, FocusedPasswordEntryOfAGtkWindowIsFoundAndAnUnfocusedOneIsNot) {
    test::IsolatedBus bus;
    ASSERT_FALSE(bus.address().empty());
    test::XSession x;
    ASSERT_TRUE(x.start(true)) << x.error();
    const std::string session = "DBUS_SESSION_BUS_ADDRESS=" + bus.address();
    // The session address is passed through `env`, so only the child sees it and this process's
    // environment stays as it was.
    auto launcher = x.spawn({"env", session, "/usr/libexec/at-spi-bus-launcher", "--launch-immediately"});
    ASSERT_TRUE(launcher);
    ASSERT_TRUE(test::waitWithEvents([&] { return bus.hasOwner("org.a11y.Bus"); })) << "no accessibility bus";

    // The order of the two windows matters: the one started last takes the focus, so the password
    // window comes second.
    auto plain = x.spawn({"env", session, "/usr/bin/python3", clients + "/password_window.py", "plain"}, {{}, true});
    ASSERT_TRUE(plain && plain->waitForLine(test::LineMatch::startingWith("ready"), std::chrono::seconds(20)));
    auto secret = x.spawn({"env", session, "/usr/bin/python3", clients + "/password_window.py", "password"}, {{}, true});
    ASSERT_TRUE(secret && secret->waitForLine(test::LineMatch::startingWith("ready"), std::chrono::seconds(20)));

    AtspiPasswordFields::Options options;
    options.sessionBusAddress = bus.address();
    AtspiPasswordFields fields(options);
    std::optional<AccessibleApplication> secretApp, plainApp;
    // The windows register independently of each other, so both lookups are repeated until one
    // pass finds the two together.
    ASSERT_TRUE(test::waitWithEvents([&] {
        secretApp = applicationOf(fields, secret->pid());
        plainApp = applicationOf(fields, plain->pid());
        return secretApp && plainApp;
    })) << "the GTK windows never registered on the accessibility bus";
    EXPECT_TRUE(fields.hasFocusedPasswordField(*secretApp, 0.3));
    // The other window has a password entry too, but its focus is on the plain entry (and its window
    // lost the focus to the second one).
    EXPECT_FALSE(fields.hasFocusedPasswordField(*plainApp, 0.3));

    // A stopped application does not answer: the timeout bounds the wait and it counts as none.
    ::kill(secret->pid(), SIGSTOP);
    // SIGSTOP can't be caught, so the window stays on the bus but silent. The SIGCONT that follows
    // lets the process act on signals again, a SIGTERM included.
    EXPECT_FALSE(fields.hasFocusedPasswordField(*secretApp, 0.3));
    ::kill(secret->pid(), SIGCONT);
}

class DBusScreenLockTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(bus.address().empty()); }
    // Also called by hand between cases, so it checks the state first: a second call finds the
    // process stopped and does nothing.
    void TearDown() override {
        if (service.state() != QProcess::NotRunning) {
            service.terminate();
            service.waitForFinished(5000);
        }
    }
    // Starts the service with only the private bus in view and returns once it owns its name. A
    // started process is not enough, since the name is taken later. A failed assertion here leaves
    // this helper, not the calling test.
    void runScreenSaver(const char* state, const char* path = "/org/freedesktop/ScreenSaver") {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromStdString(bus.address()));
        service.setProcessEnvironment(environment);
        service.start(QStringLiteral("/usr/bin/python3"),
                      {QString::fromStdString(clients + "/screensaver.py"), QString::fromLatin1(state), QString::fromLatin1(path)});
        ASSERT_TRUE(service.waitForStarted(10000));
        ASSERT_TRUE(test::waitWithEvents([&] { return bus.hasOwner("org.freedesktop.ScreenSaver"); }));
    }
    DBusScreenLock::Options options() {
        DBusScreenLock::Options o;
        o.sessionBusAddress = bus.address();
        // Both addresses point at the private bus, so the lock state of the machine running the
        // test can't leak in.
        o.systemBusAddress = bus.address();  // no logind here: its answer is absent
        return o;
    }

    test::IsolatedBus bus;
    QProcess service;
};

TEST_F(DBusScreenLockTest, NoServiceAnswersUnlockedUnlessTheGrabCoversTheScreen) {
    auto o = options();
    // Both locks see the same bus without a service; only the callback set before the second one
    // is built differs.
    DBusScreenLock lock(o);
    EXPECT_FALSE(lock.isScreenLocked());
    o.grabCoversEveryMonitor = [] { return true; };
    DBusScreenLock byGrab(o);
    EXPECT_TRUE(byGrab.isScreenLocked());
}

TEST_F(DBusScreenLockTest, ScreenSaverServiceDecides) {
    struct Case {
        const char* state;
        const char* path;
        bool locked;
    } cases[] = {
        {"active", "/org/freedesktop/ScreenSaver", true},
        {"inactive", "/org/freedesktop/ScreenSaver", false},
        {"active", "/ScreenSaver", true},  // where KDE serves it
    };
    for (const auto& c : cases) {
        runScreenSaver(c.state, c.path);
        DBusScreenLock lock(options());
        EXPECT_EQ(lock.isScreenLocked(), c.locked) << c.state << " at " << c.path;
        // Stops the service so that the same QProcess can be started again with the next state and
        // path.
        TearDown();
        // The daemon drops the name once it sees the connection close. Without this wait, the next
        // runScreenSaver could take the old owner for the new one.
        ASSERT_TRUE(test::waitWithEvents([&] { return !bus.hasOwner("org.freedesktop.ScreenSaver"); }));
    }
}

}  // namespace
}  // namespace pavlune::platform::freedesktop
