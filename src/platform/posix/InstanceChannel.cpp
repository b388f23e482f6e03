// The instance channel: a listening Unix stream socket; each connection brings one line from a peer of our uid.
#include "platform/posix/InstanceChannel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

namespace pavlune::platform::posix {

// Accepts connections on a Unix socket, checks who is calling, gathers bytes until a newline and
// passes that line to onCommand; the sending side connects, writes one line and closes. Each
// accepted peer is one of these objects, owned by pending_ and driven by its own watch. A finished
// connection is only marked done, and a posted task removes it later, because destroying it at
// once would destroy the watch whose handler is running. Callbacks into the channel hold weak
// pointers, so they do nothing once it is gone.
struct InstanceChannel::Connection {
    int fd = -1;
    // Names it to a task posted for it: the address may be a later connection's by the time the task runs.
    std::uint64_t serial = 0;
    // Kept across reads, since a line may arrive in pieces.
    std::string received;
    bool done = false;
    std::unique_ptr<FdEventLoop::Watch> watch;
    ~Connection() {
        // The watch goes before the descriptor is closed, so the loop never watches a number the
        // system may already have reused.
        watch.reset();
        if (fd >= 0) ::close(fd);
    }
};

namespace {

std::optional<sockaddr_un> addressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminating zero must fit too: sun_path has 108 bytes on Linux, so the longest path is
    // 107.
    if (path.size() >= sizeof(address.sun_path)) return std::nullopt;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

}  // namespace

std::string InstanceChannel::socketPath(const std::string& directory) {
    return directory + "/pavlune.socket";
}

std::shared_ptr<InstanceChannel> InstanceChannel::listen(std::shared_ptr<FdEventLoop> loop,
                                                         const std::string& directory, std::string* problem) {
    const std::string path = socketPath(directory);
    auto fail = [&](const std::string& step, int error) -> std::shared_ptr<InstanceChannel> {
        if (problem) *problem = step + " " + path + ": " + std::strerror(error);
        return nullptr;
    };
    const auto address = addressOf(path);
    if (!address) return fail("name", ENAMETOOLONG);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail("socket", errno);
    // The lock is ours, so a socket already there is a dead instance's. Only a socket is replaced.
    struct stat existing{};
    if (::lstat(path.c_str(), &existing) == 0 && S_ISSOCK(existing.st_mode)) ::unlink(path.c_str());
    // Only this user may connect: the folder is private, and the socket's own mode says so too.
    const mode_t previous = ::umask(0177);
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address));
    // Saved at once, because the calls before it is reported may change errno.
    const int bindError = errno;
    ::umask(previous);
    if (bound != 0) {
        ::close(fd);
        return fail("bind", bindError);
    }
    if (::listen(fd, 8) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(path.c_str());
        return fail("listen", error);
    }
    std::shared_ptr<InstanceChannel> channel(new InstanceChannel(std::move(loop), fd, path));
    struct stat made{};
    if (::lstat(path.c_str(), &made) == 0) {
        channel->inode_ = made.st_ino;
        channel->device_ = made.st_dev;
    }
    // The watch can only be made once a shared_ptr owns the channel. A strong pointer here would
    // form a cycle, as the channel owns the watch, and the destructor would not run.
    channel->watch_ = channel->loop_->watchReadable(fd, [weak = std::weak_ptr<InstanceChannel>(channel)] {
        if (auto self = weak.lock()) self->accept();
    });
    return channel;
}

InstanceChannel::InstanceChannel(std::shared_ptr<FdEventLoop> loop, int fd, std::string path)
    : loop_(std::move(loop)), fd_(fd), path_(std::move(path)) {}

InstanceChannel::~InstanceChannel() {
    watch_.reset();
    pending_.clear();
    ::close(fd_);
    // Only our own socket: a later instance may already have replaced it.
    struct stat onDisk{};
    // Device and inode together identify the file, whatever now stands at the path.
    if (::lstat(path_.c_str(), &onDisk) == 0 && onDisk.st_ino == inode_ && onDisk.st_dev == device_) {
        ::unlink(path_.c_str());
    }
}

void InstanceChannel::accept() {
    for (;;) {
        const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        // The listening socket is non-blocking, so this is the normal way out once no connection
        // is waiting.
        if (fd < 0) return;
        ucred peer{};
        socklen_t length = sizeof(peer);
        // The kernel supplies these credentials, so the peer cannot choose them in its message.
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid()) {
            ::close(fd);
            refused("a connection from another user was refused");
            continue;
        }
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        connection->serial = ++connections_;
        auto* raw = connection.get();
        // The raw pointer is good for as long as the watch, because the connection owns the watch.
        connection->watch = loop_->watchReadable(fd, [weak = weak_from_this(), raw] {
            if (auto self = weak.lock()) self->readFrom(raw);
        });
        // Tested before the new one is added, so at most four are held: a fifth arrival pushes out
        // the first.
        if (pending_.size() >= maxPending) {
            refused("a connection that sent nothing was dropped");
            pending_.pop_front();
        }
        pending_.push_back(std::move(connection));
        // Most peers have written before we accept them.
        readFrom(raw);
    }
}

void InstanceChannel::readFrom(Connection* connection) {
    // A finished connection stays in pending_ until its task runs and may be reported readable
    // again meanwhile.
    if (connection->done) return;
    // Room for the longest command, 64 bytes, and its newline in one read.
    char buffer[maxCommandLength + 1];
    for (;;) {
        const auto n = ::read(connection->fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // Nothing more for now; the watch calls again when the rest arrives.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n > 0) connection->received.append(buffer, static_cast<std::size_t>(n));
        const auto newline = connection->received.find('\n');
        if (newline == std::string::npos) {
            if (connection->received.size() > maxCommandLength) {
                refused("a message longer than any command was dropped");
                return dropLater(connection);
            }
            // A peer that hangs up before the line ends said nothing whole.
            if (n <= 0) return dropLater(connection);
            continue;
        }
        std::string command = connection->received.substr(0, newline);
        // Marked done before the callback, so a handler that runs the loop cannot have the same
        // command delivered twice. Anything after the first newline is ignored.
        dropLater(connection);
        if (!command.empty() && onCommand) onCommand(command);
        return;
    }
}

void InstanceChannel::dropLater(Connection* connection) {
    connection->done = true;
    loop_->post([weak = weak_from_this(), serial = connection->serial] {
        auto self = weak.lock();
        if (!self) return;
        // Finds nothing if the connection was already pushed out by newer ones.
        std::erase_if(self->pending_, [serial](const auto& held) { return held->serial == serial; });
    });
}

void InstanceChannel::refused(const std::string& why) {
    if (onRefused) onRefused(why);
}

InstanceChannel::Delivery InstanceChannel::send(const std::string& command, const std::string& directory) {
    const auto address = addressOf(socketPath(directory));
    if (!address || command.empty() || command.size() > maxCommandLength) return Delivery::failed;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Delivery::failed;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) {
        const int error = errno;
        ::close(fd);
        // No socket file, or a file nobody listens on, means that no instance is running.
        return error == ENOENT || error == ECONNREFUSED ? Delivery::noInstance : Delivery::failed;
    }
    const std::string line = command + "\n";
    // MSG_NOSIGNAL turns a peer that has gone into an error return instead of a SIGPIPE that would
    // end this process.
    const auto written = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    ::close(fd);
    // Delivered means the kernel took the whole line, not that the instance has acted on it.
    return written == static_cast<ssize_t>(line.size()) ? Delivery::delivered : Delivery::failed;
}

}  // namespace pavlune::platform::posix
