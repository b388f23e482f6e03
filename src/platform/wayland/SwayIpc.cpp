// sway's IPC socket: requests answered in order on one connection, subscribed events on a second one.
#include "platform/wayland/SwayIpc.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/BoundedJson.h"
#include "platform/wayland/SwayIpcMessage.h"

namespace pavlune::platform::wayland {

namespace {

using Clock = std::chrono::steady_clock;

// Talks to sway over two non-blocking sockets, so that events never mix with replies. A request
// sends its frame, then polls and reads until one whole reply is there, all under a mutex and one
// deadline. Subscribing sends one frame and sets a watch; from then on the loop calls readEvents,
// which gathers bytes in a buffer kept between calls and passes each whole event to onEvent. An
// event that comes while onEvent is unset is dropped.
FileDescriptor connectTo(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zeroed address supplies the closing zero byte, so the path must be shorter than
    // sun_path: with Linux's 108 bytes, at most 107.
    if (path.empty() || path.size() >= sizeof address.sun_path) return FileDescriptor();
    std::memcpy(address.sun_path, path.data(), path.size());
    FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return fd;
    // A local socket connects at once or not at all.
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return FileDescriptor();
    return fd;
}

// The time left is worked out anew on each turn, so a signal does not lengthen the wait; under one
// whole millisecond counts as expired. True may also mean a hang-up or an error on the socket,
// which the caller's next send or recv then reports.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

bool sendAll(int fd, const std::string& bytes, Clock::time_point deadline) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // Without MSG_NOSIGNAL, writing to a socket sway has closed would raise SIGPIPE, which by
        // default ends the process. A send may take only part of the bytes, hence the offset.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFor(fd, POLLOUT, deadline)) return false;
        } else {
            return false;
        }
    }
    return true;
}

// Appends what the socket holds now; false when the peer has closed or the socket failed.
bool readAvailable(int fd, std::string& buffer) {
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            buffer.append(chunk, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A recv of 0 means the peer closed and gives false here, yet bytes read before it stay in
        // the buffer for the caller.
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

}  // namespace

std::optional<std::string> SwayIpc::socketFromEnvironment() {
    const char* path = std::getenv("SWAYSOCK");
    if (!path || !*path) return std::nullopt;
    return std::string(path);
}

std::shared_ptr<SwayIpc> SwayIpc::connect(const std::string& socketPath) {
    auto requests = connectTo(socketPath);
    auto events = connectTo(socketPath);
    if (!requests || !events) return nullptr;
    // The constructor is private, which std::make_shared could not reach.
    return std::shared_ptr<SwayIpc>(new SwayIpc(std::move(requests), std::move(events)));
}

SwayIpc::SwayIpc(FileDescriptor requests, FileDescriptor events)
    : requests_(std::move(requests)), events_(std::move(events)) {}

std::optional<nlohmann::json> SwayIpc::request(std::uint32_t type, const std::string& payload,
                                               std::chrono::milliseconds timeout) {
    std::lock_guard lock(requestMutex_);
    if (!requests_) return std::nullopt;
    // Taken once the lock is held, so time spent waiting for other callers comes on top of the
    // timeout.
    const auto deadline = Clock::now() + timeout;
    if (!sendAll(requests_.get(), SwayIpcMessage::encode(type, payload), deadline)) {
        // Part of the frame may already be out, and sway would read the next request as its
        // remainder. Nothing reconnects: every later request returns empty at once.
        requests_ = FileDescriptor();
        return std::nullopt;
    }
    // Replies come in the order of the requests, and this connection subscribes to nothing.
    std::string buffer;
    SwayIpcMessage reply;
    for (;;) {
        const auto taken = SwayIpcMessage::take(buffer, reply);
        if (taken == SwayIpcMessage::Take::message) break;
        // A late or broken reply would be read as the answer to the next request: the connection goes.
        if (taken == SwayIpcMessage::Take::malformed || !waitFor(requests_.get(), POLLIN, deadline) ||
            !readAvailable(requests_.get(), buffer)) {
            requests_ = FileDescriptor();
            return std::nullopt;
        }
    }
    if (reply.type != type) return std::nullopt;
    return BoundedJson::parse(reply.payload);
}

std::vector<SwayIpc::CommandOutcome> SwayIpc::run(const std::string& commands) {
    std::vector<CommandOutcome> outcomes;
    auto reply = request(SwayIpcMessage::runCommand, commands);
    if (!reply || !reply->is_array()) return outcomes;
    for (const auto& entry : *reply) {
        if (!entry.is_object()) continue;
        // An entry without a readable "success" counts as a failed command.
        outcomes.push_back({BoundedJson::boolean(entry, "success").value_or(false),
                            BoundedJson::string(entry, "error").value_or(std::string())});
    }
    return outcomes;
}

// True means that the request was sent and the watch set, not that sway accepted the subscription.
bool SwayIpc::subscribe(const std::vector<std::string>& events, posix::FdEventLoop& loop) {
    if (!events_ || closed_) return false;
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    if (!sendAll(events_.get(), SwayIpcMessage::encode(SwayIpcMessage::subscribe, nlohmann::json(events).dump()),
                 deadline)) {
        return false;
    }
    // The reply to the subscription comes first on this connection; the loop reads it with the events.
    watch_ = loop.watchReadable(events_.get(), [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->readEvents();
    });
    return true;
}

void SwayIpc::readEvents() {
    if (closed_) return;
    // A close is acted on only after the loop below, so events that arrived just before it are
    // still delivered.
    bool open = readAvailable(events_.get(), eventBuffer_);
    SwayIpcMessage message;
    for (;;) {
        const auto taken = SwayIpcMessage::take(eventBuffer_, message);
        // An incomplete frame stays in eventBuffer_ until the socket is readable again.
        if (taken == SwayIpcMessage::Take::needMore) break;
        // A stream that lost its frames cannot be read on: taken for closed.
        if (taken == SwayIpcMessage::Take::malformed) {
            open = false;
            break;
        }
        // Skips the reply to the subscription: its type, 2, lacks the high bit that events carry.
        if (!(message.type & SwayIpcMessage::eventBit)) continue;
        auto event = BoundedJson::parse(message.payload);
        if (event && event->is_object() && onEvent) onEvent(message.type, *event);
        if (closed_) return;
    }
    if (!open) {
        // Set before the callback, so that further calls return at once and onClosed runs a single
        // time.
        closed_ = true;
        watch_.reset();
        if (onClosed) onClosed();
    }
}

}  // namespace pavlune::platform::wayland
