// SIGTERM, SIGINT and SIGHUP as events of the event loop: the handler only writes the number to a pipe.
#pragma once

#include <csignal>
#include <functional>
#include <memory>

#include "platform/posix/FdEventLoop.h"

namespace pavlune::platform::posix {

class TerminationSignals {
public:
    // The signals that end the program through its normal termination sequence.
    static constexpr int handled[] = {SIGTERM, SIGINT, SIGHUP};

    // Catches the signals until the returned object goes; `onSignal` runs on the loop's thread, once, for the
    // first of them. A second signal after that ends the process as it would without us, so a termination
    // that hangs can still be cut short. Only one instance may exist at a time; nothing when the pipe cannot
    // be made.
    static std::unique_ptr<TerminationSignals> install(std::shared_ptr<FdEventLoop> loop,
                                                       std::function<void(int signal)> onSignal);
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // "SIGTERM", "SIGINT" or "SIGHUP" (else "signal"), for the log.
    static const char* name(int signal);

private:
    TerminationSignals() = default;
    void drain();
    void restoreDefaults();

    std::shared_ptr<FdEventLoop> loop_;
    std::function<void(int)> onSignal_;
    std::unique_ptr<FdEventLoop::Watch> watch_;
    int readFd_ = -1;
    bool delivered_ = false;
    struct sigaction previous_[3] = {};
};

}  // namespace pavlune::platform::posix
