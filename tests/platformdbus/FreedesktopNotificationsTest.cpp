// Notifications against a real dunst on a private bus and display: replacing, the category's action, our ids only, no server.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QProcess>
#include <QProcessEnvironment>
#include <QVariant>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "IsolatedBus.h"
#include "support/x11/XSession.h"
#include "platform/freedesktop/FreedesktopNotifications.h"

namespace pavlune::platform::freedesktop {
namespace {

// Drives the notification client against three kinds of bus: one with a real dunst, one with a
// scripted server that broadcasts its signals, and one with no server at all. With dunst, a second
// connection named `driver` plays the user: it counts what is shown, invokes actions and closes
// everything through dunst's own interface. What the client passes to onAction is collected in a
// vector, and the tests compare the whole vector, so an extra or missing action fails them.
// Authorization is asked for and answered before the first post.
const QString serverName = QStringLiteral("org.freedesktop.Notifications");
const QString serverPath = QStringLiteral("/org/freedesktop/Notifications");

// Each request has the same identifier, so a later post stands for the same notification as an
// earlier one. The action hangs on categoryIdentifier, which is left unset without a category.
NotificationRequest request(std::string title, bool withCategory) {
    NotificationRequest r;
    r.identifier = "secure-input-stuck";
    r.title = std::move(title);
    r.body = "body";
    if (withCategory) r.categoryIdentifier = "secure-input-stuck";
    return r;
}

// The first string has to equal the request's categoryIdentifier for the two to be matched. The
// second is what onAction receives, and the third is the text on the button.
NotificationCategory category() { return {"secure-input-stuck", "secure-input-resolve", "Quit the responsible app"}; }

// Starts a bus, a display, dunst, the driver and the client in that order, each relying on the
// ones before it, and takes the client down first.
class FreedesktopNotificationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
        ASSERT_TRUE(x.start(false)) << x.error();
        // A writable array, because mkdtemp replaces the six X characters in place.
        char pattern[] = "/tmp/pavlune-dunst-XXXXXX";
        folder = ::mkdtemp(pattern);
        // "head" stands in for dmenu, should dunst ever offer a menu.
        std::ofstream(folder + "/dunstrc") << "[global]\ndmenu = /usr/bin/head -n 1\n";
        dunst = x.spawn({"env", "DBUS_SESSION_BUS_ADDRESS=" + bus.address(), "dunst", "-config", folder + "/dunstrc"});
        ASSERT_TRUE(dunst);
        // Until dunst owns the name, a request would find no server, so the client is only made
        // after this.
        ASSERT_TRUE(test::waitWithEvents([&] { return bus.hasOwner("org.freedesktop.Notifications"); }))
            << "dunst did not take the notification name";
        // A named connection of its own, so the test's calls don't travel over the client's
        // connection.
        driver = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), QStringLiteral("pavlune-test-driver"));
        ASSERT_TRUE(driver.isConnected());
        FreedesktopNotifications::Options options;
        options.busAddress = bus.address();
        notifications = std::make_unique<FreedesktopNotifications>(options);
        // Captures `this` and writes to `actions`, a member that is destroyed before
        // `notifications` because it is declared after it. TearDown resets the client earlier, so
        // the callback can't outlive the vector.
        notifications->onAction = [this](const std::string& action) { actions.push_back(action); };
    }
    void TearDown() override {
        // The client goes while the server and the bus are still running.
        notifications.reset();
        // An empty connection replaces the handle first: Qt keeps a named connection open as long
        // as an object still refers to it.
        driver = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(QStringLiteral("pavlune-test-driver"));
        dunst.reset();
        std::filesystem::remove_all(folder);
    }
    // Blocks for at most five seconds. A failure comes back as an error message in the reply, not
    // as an exception.
    QDBusMessage dunstCommand(const QString& member, const QVariantList& arguments = {}) {
        auto message = QDBusMessage::createMethodCall(serverName, serverPath, QStringLiteral("org.dunstproject.cmd0"), member);
        message.setArguments(arguments);
        return driver.call(message, QDBus::Block, 5000);
    }
    // Reads dunst's displayedLength property. Properties.Get wraps its result in a variant, so it
    // is unwrapped twice. A reply without arguments, or one that is no number, counts as 0.
    unsigned displayed() {
        auto message = QDBusMessage::createMethodCall(serverName, serverPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
        message << QStringLiteral("org.dunstproject.cmd0") << QStringLiteral("displayedLength");
        auto reply = driver.call(message, QDBus::Block, 5000);
        if (reply.arguments().isEmpty()) return 0;
        return reply.arguments().first().value<QDBusVariant>().variant().toUInt();
    }
    // What the user's click on the first shown notification's action does.
    void invokeFirstAction() { dunstCommand(QStringLiteral("NotificationAction"), {0u}); }
    bool authorize() {
        // Three states: no answer yet, refused, granted. The wait ends on either answer, and no
        // answer within ten seconds counts as refused.
        std::optional<bool> granted;
        notifications->requestAuthorization([&](bool answer) { granted = answer; });
        test::waitWithEvents([&] { return granted.has_value(); });
        return granted.value_or(false);
    }
    // Posts and runs events until the identifier has an id, or the one in `previous` when that is
    // given. The id is read again at the end, so after a timeout the caller gets whatever is known
    // then and its own check decides.
    std::optional<unsigned> postAndWait(const NotificationRequest& r, std::optional<unsigned> previous = std::nullopt) {
        notifications->post(r);
        test::waitWithEvents([&] {
            auto id = notifications->notificationId(r.identifier);
            return id && (!previous || *id == *previous);
        });
        return notifications->notificationId(r.identifier);
    }

    test::IsolatedBus bus;
    test::XSession x;
    std::string folder;
    std::unique_ptr<test::ChildProcess> dunst;
    QDBusConnection driver{QString()};
    std::unique_ptr<FreedesktopNotifications> notifications;
    std::vector<std::string> actions;
};

TEST_F(FreedesktopNotificationsTest, LaterPostReplacesTheEarlierAndOnlyTheCategoryCarriesTheAction) {
    ASSERT_TRUE(authorize());
    notifications->setCategory(category());
    auto first = postAndWait(request("KeePassXC is blocking Cmd+Tab", false));
    ASSERT_TRUE(first);
    // The id and the display are two separate facts: the server may answer before the notification
    // is counted as shown, so this is polled.
    EXPECT_TRUE(test::waitWithEvents([&] { return displayed() == 1u; }));
    invokeFirstAction();  // no action to invoke on this one

    auto second = postAndWait(request("KeePassXC is blocking Cmd+Tab", true), first);
    EXPECT_EQ(second, first);  // replaced, not added
    // Still one on screen: a post that had been added instead of replacing would make it two.
    EXPECT_EQ(displayed(), 1u);
    invokeFirstAction();
    ASSERT_TRUE(test::waitWithEvents([&] { return !actions.empty(); }));
    // Signals arrive in order: had the first carried the action, it would be here first.
    EXPECT_EQ(actions, (std::vector<std::string>{"secure-input-resolve"}));
}

// dunst answers each client alone; a server that broadcasts is covered below.
TEST_F(FreedesktopNotificationsTest, AnotherProgramsActionIsNotOursAndClosedIdsAreForgotten) {
    ASSERT_TRUE(authorize());
    notifications->setCategory(category());
    ASSERT_TRUE(postAndWait(request("ours", true)));
    dunstCommand(QStringLiteral("NotificationCloseAll"));
    // The closing is reported back by a signal, so the id disappears only after events have run.
    ASSERT_TRUE(test::waitWithEvents([&] { return !notifications->notificationId("secure-input-stuck"); }));

    // Another program's notification with the same action key, chosen by the user.
    auto notify = QDBusMessage::createMethodCall(serverName, serverPath, serverName, QStringLiteral("Notify"));
    // The 0u asks for a new notification, not a replacement, and the -1 leaves the expiry to the
    // server. The actions are a flat list of key and label in turn.
    notify << QStringLiteral("other") << 0u << QString() << QStringLiteral("theirs") << QString()
           << QStringList{QStringLiteral("secure-input-resolve"), QStringLiteral("Same key")} << QVariantMap() << -1;
    QDBusReply<uint> theirs = driver.call(notify, QDBus::Block, 5000);
    ASSERT_TRUE(theirs.isValid());
    ASSERT_TRUE(test::waitWithEvents([&] { return displayed() == 1u; }));
    invokeFirstAction();
    // invokeFirstAction picks by position, so theirs must be off the screen before ours is posted,
    // or the later call would hit theirs again.
    dunstCommand(QStringLiteral("NotificationCloseAll"));
    ASSERT_TRUE(test::waitWithEvents([&] { return displayed() == 0u; }));

    // Ours, chosen after theirs: the signals arrive in order, and only ours is passed on.
    auto ours = postAndWait(request("ours again", true));
    ASSERT_TRUE(ours);
    // The check means something only if the ids differ, since the action key is the same for both.
    EXPECT_NE(*ours, theirs.value());
    invokeFirstAction();
    ASSERT_TRUE(test::waitWithEvents([&] { return !actions.empty(); }));
    // Exactly one entry: if their action had been passed on too, there would be two equal strings
    // here.
    EXPECT_EQ(actions, (std::vector<std::string>{"secure-input-resolve"}));
}

TEST(FreedesktopNotificationsBroadcastTest, ServerThatBroadcastsItsSignalsReachesUsOnlyForOurIds) {
    test::IsolatedBus bus;
    ASSERT_FALSE(bus.address().empty());
    QProcess server;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromStdString(bus.address()));
    server.setProcessEnvironment(environment);
    server.start(QStringLiteral("/usr/bin/python3"),
                 {QString::fromStdString(std::string(PAVLUNE_DBUS_TEST_CLIENTS) + "/broadcasting_server.py")});
    ASSERT_TRUE(server.waitForStarted(10000));
    ASSERT_TRUE(test::waitWithEvents([&] { return bus.hasOwner("org.freedesktop.Notifications"); }));
    {
        // The inner block ends the client's life before the server is stopped.
        FreedesktopNotifications::Options options;
        options.busAddress = bus.address();
        FreedesktopNotifications notifications(options);
        std::vector<std::string> actions;
        notifications.onAction = [&](const std::string& action) { actions.push_back(action); };
        std::optional<bool> granted;
        notifications.requestAuthorization([&](bool answer) { granted = answer; });
        ASSERT_TRUE(test::waitWithEvents([&] { return granted.has_value(); }));
        notifications.setCategory(category());
        notifications.post(request("ours", true));
        // Id 99's action comes first and is dropped; ours (7) follows.
        ASSERT_TRUE(test::waitWithEvents([&] { return !actions.empty(); }));
        EXPECT_EQ(actions, (std::vector<std::string>{"secure-input-resolve"}));
        // The id the server gave to our post, which is why the action sent with 7 counts as ours.
        EXPECT_EQ(notifications.notificationId("secure-input-stuck"), 7u);
    }
    server.terminate();
    server.waitForFinished(5000);
}

TEST(FreedesktopNotificationsNoServerTest, NothingVisibleFailsWithoutAServer) {
    test::IsolatedBus bus;
    ASSERT_FALSE(bus.address().empty());
    FreedesktopNotifications::Options options;
    options.busAddress = bus.address();
    FreedesktopNotifications notifications(options);
    std::optional<bool> granted;
    notifications.requestAuthorization([&](bool answer) { granted = answer; });
    ASSERT_TRUE(test::waitWithEvents([&] { return granted.has_value(); }));
    // The bus itself works here, so the refusal comes from the missing server and not from a
    // failed connection.
    EXPECT_FALSE(*granted);
    notifications.setCategory(category());
    notifications.post(request("nobody listens", true));
    notifications.post(request("nobody listens", true));  // queued behind the first, then sent and lost too
    // The condition never holds, so this simply runs events for 300 ms; the result is ignored on
    // purpose.
    test::waitWithEvents([] { return false; }, 300);  // the bus's error answers come back meanwhile
    EXPECT_EQ(notifications.notificationId("secure-input-stuck"), std::nullopt);

    // The second half goes one step further: no bus can be reached at all.
    options.busAddress = "unix:path=/nonexistent/pavlune-no-bus";
    FreedesktopNotifications unreachable(options);
    // The earlier answer was false as well, so it is cleared to make sure that the next one is
    // new.
    granted.reset();
    unreachable.requestAuthorization([&](bool answer) { granted = answer; });
    // No events are run in between: on an unreachable bus the answer comes within the call itself.
    // The post after it only has to return.
    EXPECT_EQ(granted, false);
    unreachable.post(request("nowhere", false));
}

}  // namespace
}  // namespace pavlune::platform::freedesktop
