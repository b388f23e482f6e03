// Launcher badges over a private dbus-daemon: count forms, merging, bad input, names, bus loss, and Tallwick on top.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "IsolatedBus.h"
#include "platform/Services.h"
#include "platform/qt/QtScheduler.h"
#include "platform/freedesktop/UnityLauncherBadgeSource.h"
#include "platform/sim/SimLog.h"
#include "tallwick/Tallwick.h"

namespace pavlune::platform::freedesktop {
namespace {

namespace fs = std::filesystem;

// One Qt application and one bus for the whole run; the user's session bus is never reached.
class BusEnvironment : public ::testing::Environment {
public:
    // The user's address is removed before any Qt object exists. The private one is then put in
    // its place, for code that reads the environment and for child processes such as gdbus.
    void SetUp() override {
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        app_ = std::make_unique<QCoreApplication>(argc_, argv_);
        bus_ = std::make_unique<test::IsolatedBus>();
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str(), 1);
    }
    // Qt's own globals are gone by the time static objects die, so the application goes here.
    void TearDown() override {
        // Stopping the daemon waits on a QProcess, so the bus goes while the application still
        // exists.
        bus_.reset();
        app_.reset();
    }
    // Empty outside the run and when the daemon failed to start; the fixture's SetUp turns that
    // into a failure.
    static std::string address() { return bus_ ? bus_->address() : std::string(); }

private:
    // Static because QCoreApplication keeps references to argc and argv for as long as it lives.
    // The name is a writable array since argv holds plain char pointers.
    static inline int argc_ = 1;
    static inline char name_[] = "pavlune_tests_platformdbus";
    static inline char* argv_[] = {name_, nullptr};
    static inline std::unique_ptr<QCoreApplication> app_;
    static inline std::unique_ptr<test::IsolatedBus> bus_;
};

// Registered while statics are initialized, so it is in place before the tests run. GoogleTest
// takes ownership of the object and deletes it.
const auto* const busEnvironment = ::testing::AddGlobalTestEnvironment(new BusEnvironment);

bool waitUntil(const std::function<bool()>& done) { return test::waitWithEvents(done); }

// The two properties that together make a badge show. Tests that send only one of them build the
// map themselves.
QVariantMap visibleCount(const QVariant& count) {
    return {{QStringLiteral("count"), count}, {QStringLiteral("count-visible"), true}};
}

// Gives each test a temporary applications folder, a log to inspect and a badge source started on
// request. Signals go out from one lazily made connection, and results are read by the
// application's title, not by its id.
class UnityLauncherBadgeSourceTest : public ::testing::Test {
protected:
    UnityLauncherBadgeSourceTest() {
        char pattern[] = "/tmp/pavlune-badges-XXXXXX";
        root = ::mkdtemp(pattern);
        fs::create_directories(root / "applications");
        writeDesktop("mail.desktop", "Name=Mail\nName[ja]=メール\n");
        writeDesktop("sync.desktop", "Name=Sync\n");
        log = std::make_shared<sim::SimLog>();
        Services services;
        // Only the log is installed; the scheduler and the badge service are added by the one test
        // that needs them.
        services.log = log;
        installServices(services);
    }
    ~UnityLauncherBadgeSourceTest() override {
        // Tallwick may still refer to the source through the services, so it goes first, then the
        // source, then the services. The connection names are given up last, because the next test
        // starts again at test-sender-0.
        Tallwick::resetShared();
        source.reset();
        installServices(Services{});
        for (const auto& name : senderNames) QDBusConnection::disconnectFromBus(name);
        // With an error code, a failed removal doesn't throw out of the destructor.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    void SetUp() override { ASSERT_FALSE(BusEnvironment::address().empty()) << "dbus-daemon did not start"; }

    void writeDesktop(const std::string& id, const std::string& keys) {
        // `keys` ends up inside the [Desktop Entry] group. The same id written twice overwrites
        // the file.
        std::ofstream(root / "applications" / id) << "[Desktop Entry]\nType=Application\nExec=true\n" << keys;
    }
    UnityLauncherBadgeSource::Options options() {
        UnityLauncherBadgeSource::Options options;
        options.busAddress = BusEnvironment::address();
        options.applicationDirs = {(root / "applications").string()};
        return options;
    }
    // The new source is built before the assignment lets go of the old one, so for a moment both
    // exist. A test that needs a name or connection freed first has to reset `source` itself.
    UnityLauncherBadgeSource& start(UnityLauncherBadgeSource::Options options) {
        source = std::make_shared<UnityLauncherBadgeSource>(std::move(options));
        return *source;
    }
    UnityLauncherBadgeSource& start() { return start(options()); }

    // A bus connection of the test's own, as an application would have.
    QDBusConnection connect() {
        // Numbered by how many exist already: test-sender-0, then test-sender-1. The list is kept
        // so that the destructor can disconnect each of them.
        senderNames.push_back(QStringLiteral("test-sender-%1").arg(senderNames.size()));
        return QDBusConnection::connectToBus(QString::fromStdString(BusEnvironment::address()), senderNames.back());
    }
    void sendRaw(const QVariantList& arguments) {
        // Made on first use and then kept: D-Bus keeps the order of messages only within one
        // sender, and sync() relies on that.
        if (!sender) sender = connect();
        auto message = QDBusMessage::createSignal(QStringLiteral("/com/canonical/unity/launcherentry/1"),
                                                  QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                  QStringLiteral("Update"));
        message.setArguments(arguments);
        ASSERT_TRUE(sender->send(message));
    }
    void send(const QString& appUri, const QVariantMap& properties) { sendRaw({appUri, properties}); }

    // The label of the last item with this title (the one a reader keeps); "<absent>" when none.
    std::string label(const std::string& title) {
        // Three outcomes are kept apart: "<absent>" for no such item or nothing to read, "<no
        // label>" for an item without a label, and otherwise the label itself.
        auto items = source->items();
        std::string found = "<absent>";
        if (!items) return found;
        for (const auto& item : *items) {
            if (item.title == title) found = item.label.value_or("<no label>");
        }
        return found;
    }
    bool waitForLabel(const std::string& title, const std::string& expected) {
        return waitUntil([&] { return label(title) == expected; });
    }
    // Signals from one sender arrive in order: once this one is seen, all before it were handled.
    void sync() {
        // The count rises with each call, so the label waited for can't be left over from an
        // earlier sync. It also leaves a Sync item behind, which tests that count items have to
        // include.
        ++syncs;
        send(QStringLiteral("sync"), visibleCount(syncs));
        ASSERT_TRUE(waitForLabel("Sync", std::to_string(syncs)));
    }

    fs::path root;
    std::shared_ptr<sim::SimLog> log;
    std::shared_ptr<UnityLauncherBadgeSource> source;
    std::optional<QDBusConnection> sender;
    std::vector<QString> senderNames;
    qint64 syncs = 0;
};

TEST_F(UnityLauncherBadgeSourceTest, EveryCountTypeAndUriFormNamesTheSameApplication) {
    struct Case {
        QString uri;
        QVariant count;
        std::string label;
    };
    const std::vector<Case> cases = {
        {"application://mail.desktop", QVariant::fromValue(qint64(3)), "3"},  // libunity
        {"mail.desktop", QVariant::fromValue(qint32(4)), "4"},
        {"application://mail", QVariant::fromValue(qint64(5)), "5"},
        {"mail", QVariant::fromValue(quint32(6)), "6"},
        {"mail", QVariant::fromValue(quint64(7)), "7"},
        {"mail", QVariant::fromValue(8.0), "8"},
        {"mail", QVariant::fromValue(qint64(12345678901234)), "12345678901234"},
    };
    start();
    // Neighbouring cases expect different labels, so a wait can't be satisfied by the state the
    // previous case left. The last count needs more than 32 bits and would come out different if
    // cut short.
    for (const auto& c : cases) {
        send(c.uri, visibleCount(c.count));
        EXPECT_TRUE(waitForLabel("Mail", c.label)) << c.uri.toStdString() << " " << c.label;
    }
    auto items = source->items();
    ASSERT_TRUE(items.has_value());
    ASSERT_EQ(items->size(), 1u);  // all forms merged into one application
    EXPECT_EQ(items->front().subrole, "AXApplicationDockItem");
}

TEST_F(UnityLauncherBadgeSourceTest, PartialUpdatesMergeAndCountVisibleDecides) {
    start();
    send("mail.desktop", {{"count", qint64(3)}});
    // Nothing visible is expected to change, so there is no label to wait for; sync() proves the
    // signal was handled before the check.
    sync();
    EXPECT_EQ(label("Mail"), "<absent>");  // a count is hidden until it is made visible

    send("mail.desktop", {{"count-visible", true}});
    EXPECT_TRUE(waitForLabel("Mail", "3"));
    send("mail.desktop", {{"count", qint64(8)}});
    EXPECT_TRUE(waitForLabel("Mail", "8"));
    // Sent between two visible changes: had either property disturbed the count, the 8 further
    // down would not come back.
    send("mail.desktop", {{"progress", 0.5}, {"urgent", true}});  // other properties change nothing
    send("mail.desktop", {{"count-visible", false}});
    EXPECT_TRUE(waitForLabel("Mail", "<absent>"));
    send("mail.desktop", {{"count-visible", true}});
    EXPECT_TRUE(waitForLabel("Mail", "8"));  // the count was kept while hidden

    // A visible zero or negative count is an item without a label, which the reader skips.
    send("mail.desktop", {{"count", qint64(0)}});
    EXPECT_TRUE(waitForLabel("Mail", "<no label>"));
    send("mail.desktop", {{"count", qint64(-2)}});
    // The label is already "<no label>" from the zero, so waiting for it would succeed at once
    // without the -2 having been read.
    sync();
    EXPECT_EQ(label("Mail"), "<no label>");
}

TEST_F(UnityLauncherBadgeSourceTest, MalformedSignalsChangeNothing) {
    start();
    send("mail.desktop", visibleCount(qint64(3)));
    ASSERT_TRUE(waitForLabel("Mail", "3"));

    // Wrong types first, then numbers that are no count: not a number, infinity, and two values
    // beyond the signed 64-bit range.
    const std::vector<QVariant> badCounts = {
        QString("9"), true, QVariantList{1, 2}, std::nan(""), std::numeric_limits<double>::infinity(), 1e30,
        QVariant::fromValue(std::numeric_limits<quint64>::max())};
    // Only the count is sent, and the badge stays visible from before, so any value taken over
    // would show in place of the 3.
    for (const auto& count : badCounts) send("mail.desktop", {{"count", count}});
    send("mail.desktop", {{"count-visible", QString("false")}});
    // Zero as an integer is not a boolean. Taken for false, it would hide the badge and the label
    // would read "<absent>".
    send("mail.desktop", {{"count-visible", qint32(0)}});
    const QString huge(200000, QChar('m'));
    for (const QString& uri : {QString(), QString("application://"), QString(".desktop"), QString("../mail"),
                               QString("a/mail.desktop"), huge, "application://" + huge + ".desktop"}) {
        // Sent with a visible 9, so an id that was wrongly accepted would either change Mail or
        // add an item to the list.
        send(uri, visibleCount(qint64(9)));
    }
    // Signals whose arguments are not (s, a{sv}) at all.
    sendRaw({});
    sendRaw({QString("mail.desktop")});
    sendRaw({qint32(1), visibleCount(qint64(9))});
    sendRaw({QString("mail.desktop"), QString("count=9")});
    // The same connection sent everything above, so once this is seen all of the bad signals have
    // been dealt with.
    sync();

    EXPECT_EQ(label("Mail"), "3");
    auto items = source->items();
    ASSERT_TRUE(items.has_value());
    EXPECT_EQ(items->size(), 2u);  // Mail and Sync; nothing was added for the bad ids
}

TEST_F(UnityLauncherBadgeSourceTest, TrackedApplicationsAreCappedDroppingTheLeastRecentlyUpdated) {
    for (const std::string id : {"a", "b", "c", "d"}) writeDesktop(id + ".desktop", "Name=" + id + "\n");
    auto opts = options();
    // Sync's own entry takes one of the four places.
    opts.maxTrackedApps = 4;
    start(std::move(opts));
    // From oldest to newest the list goes mail, a, b; then a, b, mail after the refresh; c fills
    // the fourth place. After that d pushes out a, and Sync pushes out b, which leaves mail, c, d,
    // Sync.
    send("mail", visibleCount(qint64(1)));
    send("a", visibleCount(qint64(1)));
    send("b", visibleCount(qint64(1)));
    send("mail", {{"count", qint64(2)}});  // refreshed: now the most recent
    send("c", visibleCount(qint64(1)));
    send("d", visibleCount(qint64(1)));
    sync();  // the fifth and sixth ids push out a and b

    auto items = source->items();
    ASSERT_TRUE(items.has_value());
    std::vector<std::string> titles;
    for (const auto& item : *items) titles.push_back(item.title.value_or("<none>"));
    // The order is checked too: least recently updated first. Mail leads although it was
    // refreshed, because c, d and Sync came later.
    EXPECT_EQ(titles, (std::vector<std::string>{"Mail", "c", "d", "Sync"}));
    EXPECT_EQ(label("Mail"), "2");
}

TEST_F(UnityLauncherBadgeSourceTest, AFloodOfInventedIdsStaysWithinTheDefaultCap) {
    start();
    for (int i = 0; i < 3000; ++i) send(QStringLiteral("invented-%1").arg(i), visibleCount(qint64(1)));
    sync();
    auto items = source->items();
    ASSERT_TRUE(items.has_value());
    // 3001 different ids were sent. The cap leaves room for Sync and 511 of the invented ones.
    EXPECT_EQ(items->size(), 512u);
    EXPECT_EQ(items->back().title, "Sync");
    EXPECT_FALSE(items->front().title.has_value());  // no desktop file: no title, so a reader skips it
}

TEST_F(UnityLauncherBadgeSourceTest, TitleAndDisplayNameFollowTheMessagesLocale) {
    struct Case {
        std::map<std::string, std::string> env;
        std::string name;
    };
    // The second and third cases set the two variables against each other: LC_MESSAGES wins over
    // LANG in both directions.
    const std::vector<Case> cases = {
        {{{"LANG", "ja_JP.UTF-8"}}, "メール"},
        {{{"LANG", "C"}, {"LC_MESSAGES", "ja_JP.UTF-8"}}, "メール"},
        {{{"LANG", "ja_JP.UTF-8"}, {"LC_MESSAGES", "C"}}, "Mail"},
        {{{"LANG", "en_US.UTF-8"}}, "Mail"},
    };
    // LC_ALL and LANGUAGE are in no case, but they could outrank the ones that are, so they are
    // cleared as well.
    const char* const names[] = {"LANG", "LC_ALL", "LC_MESSAGES", "LANGUAGE", "XDG_DATA_HOME", "XDG_DATA_DIRS"};
    std::map<std::string, std::optional<std::string>> saved;
    for (const char* name : names) {
        const char* value = std::getenv(name);
        // Copied, since the pointer may not outlive the changes below. Nullopt marks a variable
        // that was not set, as opposed to one set to an empty string, so each can be put back as
        // it was.
        saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    // A data folder without applications, so that programs installed on the machine can't supply a
    // name.
    fs::create_directories(root / "empty");
    for (const auto& c : cases) {
        // Each case starts from a clean slate, or the LC_MESSAGES of one would still hold in the
        // next.
        for (const char* name : names) ::unsetenv(name);
        ::setenv("XDG_DATA_HOME", root.c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (root / "empty").c_str(), 1);
        for (const auto& [name, value] : c.env) ::setenv(name.c_str(), value.c_str(), 1);

        // From the environment: the session bus is our private one, the folders our temporary ones.
        start(UnityLauncherBadgeSource::Options::fromEnvironment());
        ASSERT_TRUE(source->isConnected());
        send("application://mail.desktop", visibleCount(qint64(4)));
        EXPECT_TRUE(waitForLabel(c.name, "4")) << c.name;
        // The display name is found with and without the .desktop ending. An id without a file
        // gives nullopt, not the id itself.
        EXPECT_EQ(source->bundleDisplayName("mail.desktop"), c.name);
        EXPECT_EQ(source->bundleDisplayName("mail"), c.name);
        EXPECT_EQ(source->bundleDisplayName("unknown.desktop"), std::nullopt);
        source.reset();  // gives the shared connection's name back before the next case
    }
    for (const auto& [name, value] : saved) {
        if (value) ::setenv(name.c_str(), value->c_str(), 1);
        else ::unsetenv(name.c_str());
    }
}

TEST_F(UnityLauncherBadgeSourceTest, NoBusGivesNothingToReadButNamesStillResolve) {
    auto opts = options();
    // The path lies inside the test's own folder, where no socket was ever made.
    opts.busAddress = "unix:path=" + (root / "no-such-bus").string();
    start(std::move(opts));
    EXPECT_FALSE(source->isConnected());
    // No value means that there is nothing to read, which is different from an empty list. Names
    // come from the desktop files, so they need no bus.
    EXPECT_FALSE(source->items().has_value());
    EXPECT_EQ(source->bundleDisplayName("mail.desktop"), "Mail");
}

TEST_F(UnityLauncherBadgeSourceTest, ABusThatGoesAwayGivesNothingToRead) {
    auto shortLived = std::make_unique<test::IsolatedBus>();
    ASSERT_FALSE(shortLived->address().empty());
    auto opts = options();
    opts.busAddress = shortLived->address();
    start(std::move(opts));
    // Connected but without any update yet: the list is there and empty, which makes the later
    // loss of the value a real change.
    ASSERT_TRUE(source->items().has_value());
    shortLived.reset();  // stops the daemon
    // The closed socket is noticed only while events run, so the change is waited for and not
    // checked straight away.
    EXPECT_TRUE(waitUntil([&] { return !source->items().has_value(); }));
}

TEST_F(UnityLauncherBadgeSourceTest, OwnsTheUnityNameOrKeepsListeningWhenItIsTaken) {
    // Registered before start(), because the source tries for the name while it is being built:
    // its answer is checked right after.
    auto launcher = connect();  // another launcher holds the name first
    ASSERT_TRUE(launcher.registerService(QStringLiteral("com.canonical.Unity")));
    start();
    EXPECT_FALSE(source->ownsUnityName());
    EXPECT_EQ(log->lines(), (std::vector<std::string>{"[Pavlune] The name com.canonical.Unity is owned by another "
                                                      "process; listening for launcher badges anyway"}));
    // Badges arrive as signals, which need no ownership of the name, so being refused it costs
    // nothing here.
    send("mail.desktop", visibleCount(qint64(2)));
    EXPECT_TRUE(waitForLabel("Mail", "2"));

    ASSERT_TRUE(launcher.unregisterService(QStringLiteral("com.canonical.Unity")));
    // Without this, the message from the first start would still be counted below.
    log->clear();
    // The first source is still alive while this one is built, but it never held the name, so the
    // name is free to take.
    start();
    EXPECT_TRUE(source->ownsUnityName());
    EXPECT_EQ(log->lines().size(), 0u);
    // Given back on destruction, so the next listener (or a real launcher) can take it.
    source.reset();
    // Asked over the other launcher's connection, which is still open and gets its answer from the
    // daemon itself.
    EXPECT_FALSE(launcher.interface()->isServiceRegistered(QStringLiteral("com.canonical.Unity")).value());
}

TEST_F(UnityLauncherBadgeSourceTest, SignalsFromAnExternalEmitterAreRead) {
    struct Case {
        const char* uri;
        const char* properties;
        const char* label;
    };
    // The order matters: the second case sends only a count and shows because the first made it
    // visible. Its bare "mail" must therefore reach the same entry as the full URI.
    const std::vector<Case> cases = {
        {"'application://mail.desktop'", "{'count': <int64 12>, 'count-visible': <true>}", "12"},
        {"'mail'", "{'count': <int32 13>}", "13"},
    };
    start();
    for (const auto& c : cases) {
        QProcess gdbus;
        // `--session` finds the private bus through the environment variable that BusEnvironment
        // set. Each run is a new process with a new connection and uses another object path than
        // sendRaw, so neither may matter to the source.
        gdbus.start("gdbus", {"emit", "--session", "--object-path", "/com/canonical/unity/launcherentry/42",
                              "--signal", "com.canonical.Unity.LauncherEntry.Update", c.uri, c.properties});
        ASSERT_TRUE(gdbus.waitForFinished(10000));
        // A bad argument or an unreachable bus shows up here, with gdbus's own message, and not as
        // a label that never comes.
        ASSERT_EQ(gdbus.exitCode(), 0) << gdbus.readAllStandardError().toStdString();
        EXPECT_TRUE(waitForLabel("Mail", c.label)) << c.properties;
    }
}

TEST_F(UnityLauncherBadgeSourceTest, TallwickAnswersFromTheBusThroughItsRefreshTimer) {
    // Written before start(), so the file is there when the source first needs the title.
    writeDesktop("org.example.Chat.desktop", "Name=Chat\n");
    start();
    Services services;
    services.log = log;
    // Its timers run on Qt's events, so the badges refresh only while waitUntil is running.
    services.scheduler = std::make_shared<qt::QtScheduler>();
    services.dockBadges = source;
    installServices(services);
    // Any shared instance is dropped after the new services are in place, so the one used below
    // starts with them.
    Tallwick::resetShared();
    Tallwick::shared().startPeriodicUpdate(0.05);

    send("application://mail.desktop", visibleCount(qint64(3)));
    send("org.example.Chat", visibleCount(qint64(1)));
    send("unknown.desktop", visibleCount(qint64(5)));
    const std::vector<TallwickApp> apps = {
        {"Mail", 101, std::nullopt},                     // by title
        {"chat-client", 102, "org.example.Chat.desktop"},  // by the desktop entry's name
        {"unknown", 103, "unknown.desktop"},             // no desktop file: no title, no badge
    };
    // Process 103 is missing on purpose: its count reaches the source, but without a title there
    // is nothing to match. The maps are compared whole, so a stray third badge would fail the
    // test.
    const std::unordered_map<pid_t, std::string> expected = {{101, "3"}, {102, "1"}};
    EXPECT_TRUE(waitUntil([&] { return Tallwick::shared().getBadges(apps) == expected; }));

    // Hiding Mail leaves only Chat's badge, so the size falls from 2 to 1 at a later refresh.
    send("mail.desktop", {{"count-visible", false}});
    EXPECT_TRUE(waitUntil([&] { return Tallwick::shared().getBadges(apps).size() == 1; }));
    // The timer is stopped before the instance it belongs to is dropped.
    Tallwick::shared().stopPeriodicUpdate();
    Tallwick::resetShared();
}

}  // namespace
}  // namespace pavlune::platform::freedesktop
