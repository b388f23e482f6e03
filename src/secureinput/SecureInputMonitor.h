// Watches for a foreign keyboard grab that keeps the switcher blind; names its holder and quits it.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Scheduler.h"
#include "secureinput/SecureInputCulprit.h"

namespace pavlune {

// One instance, owned by the application delegate. Everything but the quit-and-wait operations runs
// on the main thread; those run on a background queue and hand their answer to a completion.
class SecureInputMonitor : public std::enable_shared_from_this<SecureInputMonitor> {
public:
    static std::shared_ptr<SecureInputMonitor> create();

    // Starts the 5-second poll; the first poll runs one period later. Call once.
    void start();
    // The keyboard saw the switcher modifier go down and up with no key in between while the
    // switcher was hidden: re-check 10 s later and report stuck if the grab is still there.
    void reportBlockedAttempt();

    const double stuckThreshold = 90.0;
    const double checkInterval = 5.0;
    std::shared_ptr<platform::TimerHandle> timer;
    std::optional<double> enabledSince;
    bool isStuck = false;
    std::optional<SecureInputCulprit> culprit;
    std::function<void(bool isStuck, std::optional<SecureInputCulprit> culprit)> onStuckChanged;
    const double blockedAttemptDelay = 10.0;
    bool isBlockedAttemptPending = false;

    // --- Naming the holder (pure queries of the live system; main thread) ---

    static constexpr std::size_t pathBufferSize = 1024;
    static constexpr double accessibilityTimeout = 0.3;
    // Lower-case names matched anywhere in the lower-cased executable path.
    static const std::vector<std::string_view>& knownPasswordManagers();

    // The focused password field, then the grab's holder, then a running password manager.
    static std::optional<SecureInputCulprit> identifyCulprit();
    static std::optional<pid_t> appWithFocusedPasswordField();
    static std::optional<pid_t> secureInputPIDFromRegistry();
    static std::optional<SecureInputCulprit> findRunningPasswordManager();
    // (pid, executable path) of every process whose path can be read, in listing order.
    static std::vector<std::pair<pid_t, std::string>> runningProcesses();
    // Nothing for an unreadable path or one that does not fit the 1024-byte buffer with its end mark;
    // invalid UTF-8 is replaced.
    static std::optional<std::string> executablePath(pid_t pid);
    static std::string displayName(pid_t pid, const std::string& path);
    static SecureInputCulprit makeCulprit(pid_t pid, const std::string& path);
    // Whether the pid still names the process the culprit was made from: same executable path and
    // same start time.
    static bool isSameProcess(const SecureInputCulprit& culprit);

    // --- Quitting the holder (background queue; each answer goes to `completion` there) ---

    using Completion = std::function<void(bool)>;
    // The polite quit request (on the main thread, when the workspace lists it), 2 s; then SIGTERM,
    // 3 s. True when the process is known to have exited. Never a stronger signal.
    static void terminate(const SecureInputCulprit& culprit, Completion completion);
    // Polls every 0.2 s until the process is gone (its path unreadable, or its pid taken by another
    // process) or the timeout passes.
    static void waitUntilExited(const SecureInputCulprit& culprit, double timeout, Completion completion);
    // Polls every 0.3 s until the grab is seen released or the timeout passes.
    static void waitUntilReleased(double timeout, Completion completion);

private:
    SecureInputMonitor() = default;
    void check();
    void confirmBlockedAttempt();
    static bool hasExited(const SecureInputCulprit& culprit);
    static void sendTerminate(const SecureInputCulprit& culprit, Completion completion);
    static void pollExited(const SecureInputCulprit& culprit, double deadline, Completion completion);
    static void pollReleased(double deadline, Completion completion);
};

}  // namespace pavlune
