// The instance channel: what a later launch hands over arrives, from this user only, and no peer can stall it.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/posix/InstanceChannel.h"
#include "platform/posix/PollFdEventLoop.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace pavlune::platform::posix {
namespace {

// Drives the instance channel over real Unix sockets in a private temporary folder. open() starts
// the listening side on the shared loop, send() plays a later launch, and rawPeer() plays a badly
// behaved one. Everything happens on one thread, so a command reaches the commands vector only
// while the loop is being run, as waitForCommands() does. Dropped or refused peers leave their
// reason in refusals.
class InstanceChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp() writes the chosen name into its argument, so this has to be a writable array.
        char pattern[] = "/tmp/pavlune-channel-test.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
    }
    void TearDown() override {
        // The channel removes its socket file when it ends, so it goes before the folder does.
        channel.reset();
        fs::remove_all(root);
    }
    void open() {
        std::string problem;
        channel = InstanceChannel::listen(loop, root.string(), &problem);
        ASSERT_TRUE(channel) << problem;
        channel->onCommand = [this](const std::string& command) { commands.push_back(command); };
        channel->onRefused = [this](const std::string& why) { refusals.push_back(why); };
    }
    // A peer that connects and writes `bytes` as it likes, then keeps the connection open.
    int rawPeer(const std::string& bytes) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const auto path = InstanceChannel::socketPath(root.string());
        // The path and its terminator have to fit into sun_path; the short root under /tmp keeps
        // it so.
        std::strcpy(address.sun_path, path.c_str());
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        if (!bytes.empty()) {
            EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        }
        // The descriptor belongs to the caller, who decides when the peer hangs up.
        return fd;
    }
    bool waitForCommands(std::size_t count) {
        // Returns as soon as enough commands are in, or false after five seconds, so a lost
        // command fails the test instead of hanging it.
        return loop->runUntil([&] { return commands.size() >= count; }, 5000ms);
    }

    fs::path root;
    std::shared_ptr<PollFdEventLoop> loop = std::make_shared<PollFdEventLoop>();
    std::shared_ptr<InstanceChannel> channel;
    std::vector<std::string> commands;
    std::vector<std::string> refusals;
};

TEST_F(InstanceChannelTest, CommandsArriveInOrderAndTheSocketGoesWithTheChannel) {
    EXPECT_EQ(InstanceChannel::send("switch", root.string()), InstanceChannel::Delivery::noInstance);
    open();
    // Read and write for the owner alone: connecting to a Unix socket needs write permission on
    // it.
    EXPECT_EQ(fs::status(InstanceChannel::socketPath(root.string())).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    for (const char* command : {"switch", "switch-reverse", "switch"}) {
        // The loop is not running yet, so "delivered" means handed over to the socket and not yet
        // acted on.
        EXPECT_EQ(InstanceChannel::send(command, root.string()), InstanceChannel::Delivery::delivered);
    }
    ASSERT_TRUE(waitForCommands(3));
    // The repeated "switch" has to arrive twice; equal commands are not merged.
    EXPECT_EQ(commands, (std::vector<std::string>{"switch", "switch-reverse", "switch"}));
    channel.reset();
    EXPECT_FALSE(fs::exists(InstanceChannel::socketPath(root.string())));
    EXPECT_EQ(InstanceChannel::send("switch", root.string()), InstanceChannel::Delivery::noInstance);
}

TEST_F(InstanceChannelTest, ADeadInstancesSocketIsReplacedButNoOtherFile) {
    {
        auto stale = InstanceChannel::listen(loop, root.string());
        ASSERT_TRUE(stale);
        // A crash leaves the file behind: nothing listens on it any more.
        const auto path = InstanceChannel::socketPath(root.string());
        // Moved out of the way so that ending the channel cannot delete it, then moved back: the
        // result is a socket file with no listener.
        fs::rename(path, root / "kept");
        stale.reset();
        fs::rename(root / "kept", path);
    }
    EXPECT_EQ(InstanceChannel::send("switch", root.string()), InstanceChannel::Delivery::noInstance);
    open();
    EXPECT_EQ(InstanceChannel::send("switch", root.string()), InstanceChannel::Delivery::delivered);
    EXPECT_TRUE(waitForCommands(1));
    channel.reset();

    // A regular file of that name is somebody's data, not a socket of ours.
    std::ofstream(InstanceChannel::socketPath(root.string())) << "notes";
    std::string problem;
    // Only a dead socket may be cleared away. With a regular file there, binding has to fail and
    // the file has to keep its contents.
    EXPECT_FALSE(InstanceChannel::listen(loop, root.string(), &problem));
    EXPECT_NE(problem.find("bind"), std::string::npos) << problem;
    std::ifstream in(InstanceChannel::socketPath(root.string()));
    std::string kept;
    in >> kept;
    EXPECT_EQ(kept, "notes");
}

TEST_F(InstanceChannelTest, SilentOverlongAndBrokenPeersNeverStallTheNextCommand) {
    open();
    std::vector<int> silent;
    // Several idle connections at once, so that waiting for one of them to speak would hold up the
    // real command.
    for (int i = 0; i < 6; ++i) silent.push_back(rawPeer(""));
    const int overlong = rawPeer(std::string(200, 'x'));
    const int unterminated = rawPeer("swi");
    ::close(unterminated);
    // The condition is never true, so the loop runs for the full 100 ms and gets to see these
    // peers before the real command is sent.
    loop->runUntil([] { return false; }, 100ms);
    EXPECT_EQ(InstanceChannel::send("switch-reverse", root.string()), InstanceChannel::Delivery::delivered);
    ASSERT_TRUE(waitForCommands(1));
    // A peer that hangs up mid-word said nothing.
    EXPECT_EQ(commands, (std::vector<std::string>{"switch-reverse"}));
    // Nothing runs the loop after the command has arrived, so both refusals must have been
    // recorded by then.
    EXPECT_NE(std::find(refusals.begin(), refusals.end(), "a message longer than any command was dropped"),
              refusals.end());
    EXPECT_NE(std::find(refusals.begin(), refusals.end(), "a connection that sent nothing was dropped"),
              refusals.end());
    for (int fd : silent) ::close(fd);
    ::close(overlong);
}

TEST_F(InstanceChannelTest, AnotherUsersCommandIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    open();
    // The folder would keep another user out; it is opened here so that only the peer check stands in the way.
    fs::permissions(root, fs::perms::all);
    const pid_t child = ::fork();
    // The child leaves through _exit(), so it never returns into the test framework or removes the
    // parent's folder. Exit code 3 means that the user could not be changed.
    if (child == 0) {
        // The group is changed first, because after giving up root the process may no longer do
        // so.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(3);
        ::_exit(InstanceChannel::send("switch", root.string()) == InstanceChannel::Delivery::failed ? 2 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // The socket's own mode already keeps the other user from connecting.
    EXPECT_EQ(WEXITSTATUS(status), 2);
    // Opens the socket file as well, which leaves the check of the peer's identity as the only
    // barrier.
    fs::permissions(InstanceChannel::socketPath(root.string()), fs::perms::all);
    const pid_t second = ::fork();
    if (second == 0) {
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(3);
        ::_exit(InstanceChannel::send("switch", root.string()) == InstanceChannel::Delivery::delivered ? 0 : 2);
    }
    ::waitpid(second, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // The sender still sees "delivered": the refusal happens on the receiving side, once the loop
    // runs.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    loop->runUntil([&] { return !refusals.empty(); }, 5000ms);
    EXPECT_TRUE(commands.empty());
    EXPECT_EQ(refusals, (std::vector<std::string>{"a connection from another user was refused"}));
}

}  // namespace
}  // namespace pavlune::platform::posix
