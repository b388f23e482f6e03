// The self-pipe behind the termination signals: async-signal-safe writes in, ordinary reads on the loop.
#include "platform/posix/TerminationSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace pavlune::platform::posix {

namespace {

// The handler sees only this; one instance at a time owns it.
std::atomic<int> writeEnd{-1};

extern "C" void writeSignalNumber(int signal) {
    const int savedErrno = errno;
    const int fd = writeEnd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const unsigned char number = static_cast<unsigned char>(signal);
        // A full pipe already holds an unread signal; dropping this one loses nothing.
        [[maybe_unused]] auto written = ::write(fd, &number, 1);
    }
    errno = savedErrno;
}

}  // namespace

std::unique_ptr<TerminationSignals> TerminationSignals::install(std::shared_ptr<FdEventLoop> loop,
                                                                std::function<void(int)> onSignal) {
    int fds[2];
    if (writeEnd.load() >= 0 || ::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
    std::unique_ptr<TerminationSignals> signals(new TerminationSignals());
    signals->loop_ = std::move(loop);
    signals->onSignal_ = std::move(onSignal);
    signals->readFd_ = fds[0];
    writeEnd.store(fds[1]);
    auto* self = signals.get();
    signals->watch_ = signals->loop_->watchReadable(fds[0], [self] { self->drain(); });

    struct sigaction action {};
    action.sa_handler = writeSignalNumber;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls resume: the handler's only effect is the byte in the pipe.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(handled); ++i) ::sigaction(handled[i], &action, &signals->previous_[i]);
    return signals;
}

TerminationSignals::~TerminationSignals() {
    for (std::size_t i = 0; i < std::size(handled); ++i) ::sigaction(handled[i], &previous_[i], nullptr);
    watch_.reset();
    const int fd = writeEnd.exchange(-1);
    if (fd >= 0) ::close(fd);
    if (readFd_ >= 0) ::close(readFd_);
}

void TerminationSignals::drain() {
    unsigned char numbers[16];
    for (;;) {
        const ssize_t got = ::read(readFd_, numbers, sizeof numbers);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
        if (delivered_) continue;
        delivered_ = true;
        restoreDefaults();
        if (onSignal_) onSignal_(numbers[0]);
        return;
    }
}

void TerminationSignals::restoreDefaults() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signal : handled) ::sigaction(signal, &action, nullptr);
}

const char* TerminationSignals::name(int signal) {
    switch (signal) {
        case SIGTERM: return "SIGTERM";
        case SIGINT: return "SIGINT";
        case SIGHUP: return "SIGHUP";
        default: return "signal";
    }
}

}  // namespace pavlune::platform::posix
