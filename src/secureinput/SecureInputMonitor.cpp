// The stuck-grab poll, the blocked-attempt re-check, the culprit search and quitting the holder.
#include "secureinput/SecureInputMonitor.h"

#include <algorithm>
#include <cstdint>

#include "platform/Services.h"
#include "platform/Utf8Text.h"
#include "settings/L10n.h"

namespace pavlune {

namespace {

// Watches for a keyboard grab that lasts too long, names the process likely holding it, and can
// ask that process to quit. Two paths lead to the stuck state: the repeating check() once the grab
// outlasts the threshold, and reportBlockedAttempt(), which confirms after a short delay. Both
// share isStuck, enabledSince and culprit, and both report through onStuckChanged; only check()
// clears the state again. Quitting runs apart from that state: it works on a copy of the named
// culprit, hops between the main thread and the background, and answers through a completion.
constexpr double exitPollInterval = 0.2;
constexpr double releasePollInterval = 0.3;
constexpr const char* unidentified = "特定不可";

platform::Services& platformServices() { return platform::services(); }

// Without the service the grab counts as absent, so nothing is ever reported as stuck.
bool secureInputEnabled() {
    auto query = platformServices().secureInput;
    return query && query->isSecureInputEnabled();
}

// A locker's grab is the lock working, not a stuck grab.
bool screenLocked() {
    auto lock = platformServices().screenLock;
    return lock && lock->isScreenLocked();
}

void runInBackground(platform::Task task, double delay = 0.0) {
    if (auto scheduler = platformServices().scheduler) scheduler->background(platform::Qos::userInitiated, std::move(task), delay);
}

double now() {
    auto scheduler = platformServices().scheduler;
    return scheduler ? scheduler->now() : 0.0;
}

std::string causeText(const std::optional<SecureInputCulprit>& culprit) {
    return culprit ? culprit->displayName : std::string(unidentified);
}


std::string lowercased(std::string text) {
    // Changes ASCII letters only, so the bytes of UTF-8 names stay intact and the locale has no
    // say.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return text;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// "/" first for an absolute path, then each non-empty component.
std::vector<std::string_view> pathComponents(std::string_view path) {
    std::vector<std::string_view> components;
    if (!path.empty() && path.front() == '/') components.emplace_back("/");
    std::size_t at = 0;
    while (at < path.size()) {
        // "/opt//Foo.app/x" gives "/", "opt", "Foo.app" and "x": the doubled slash leaves an empty
        // piece that is dropped. The pieces are views into path and must not outlive it.
        std::size_t end = path.find('/', at);
        if (end == std::string_view::npos) end = path.size();
        if (end > at) components.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    return components;
}

// "Foo.app" -> "Foo"; a name whose only dot leads it has no extension.
std::string_view withoutExtension(std::string_view name) {
    // The last dot counts, so "a.b.app" becomes "a.b".
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return name;
    return name.substr(0, dot);
}

// Matches anywhere in the path, folder names included. The names are lower case, so the path has
// to be lowered first.
bool containsKnownPasswordManager(const std::string& lowercasedPath) {
    for (auto name : SecureInputMonitor::knownPasswordManagers()) {
        if (lowercasedPath.find(name) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

std::shared_ptr<SecureInputMonitor> SecureInputMonitor::create() {
    return std::shared_ptr<SecureInputMonitor>(new SecureInputMonitor());
}

void SecureInputMonitor::start() {
    // A grab that began before we watched is only found by asking the display once.
    if (auto query = platformServices().secureInput) query->confirmState();
    auto scheduler = platformServices().scheduler;
    if (!scheduler) return;
    // The task keeps only a weak reference, so a pending tick does not keep the monitor alive.
    // weak_from_this() needs a shared owner, which create() provides.
    std::weak_ptr<SecureInputMonitor> weak = weak_from_this();
    timer = scheduler->repeatingTimer(checkInterval, [weak] {
        if (auto self = weak.lock()) self->check();
    });
}

void SecureInputMonitor::check() {
    if (!secureInputEnabled()) {
        enabledSince.reset();
        // The release is reported once, and only if a stuck grab was reported before; a short grab
        // ends silently.
        if (!isStuck) return;
        isStuck = false;
        culprit.reset();
        platform::log("[Pavlune] セキュア入力スタック解消");
        if (onStuckChanged) onStuckChanged(false, std::nullopt);
        return;
    }
    // Locking the screen holds off a new detection but does not clear one already made.
    if (!isStuck && screenLocked()) {
        // The count starts afresh once the screen is unlocked.
        enabledSince.reset();
        return;
    }
    // The first tick that sees the grab starts the count, so its elapsed time is about 0. If that
    // was at 100.0, a tick at 104.0 finds 4.0 seconds. A release between two ticks goes unnoticed
    // here.
    const double since = enabledSince.value_or(now());
    enabledSince = since;
    const double elapsed = now() - since;
    if (elapsed < stuckThreshold || isStuck) return;
    // Once set, later ticks return above, so the culprit search and the report happen once per
    // stuck grab.
    isStuck = true;
    culprit = identifyCulprit();
    platform::log("[Pavlune] セキュア入力スタック検知: Cmd+Tabが無効化されています（原因: " + causeText(culprit) + "）");
    if (onStuckChanged) onStuckChanged(true, culprit);
}

void SecureInputMonitor::reportBlockedAttempt() {
    if (isStuck) return;
    if (isBlockedAttemptPending) return;
    // Every lone tap of the modifier lands here, and on many desktops that tap opens a menu: asking the display
    // (a keyboard grab of our own) now could make that menu's own grab fail. What the grab's events have told
    // decides whether a blocked attempt is suspected at all; only then, at the confirmation, is the display asked.
    if (!secureInputEnabled() || screenLocked()) return;
    auto scheduler = platformServices().scheduler;
    if (!scheduler) return;
    // Further taps during the delay return early, so a burst of them leads to one confirmation.
    isBlockedAttemptPending = true;
    std::weak_ptr<SecureInputMonitor> weak = weak_from_this();
    scheduler->postAfter(blockedAttemptDelay, [weak] {
        if (auto self = weak.lock()) self->confirmBlockedAttempt();
    });
}

void SecureInputMonitor::confirmBlockedAttempt() {
    // Cleared before any return, otherwise one unconfirmed attempt would block all later ones.
    isBlockedAttemptPending = false;
    // check() may have reported the same grab during the delay.
    if (isStuck) return;
    if (auto query = platformServices().secureInput) query->confirmState();
    if (!secureInputEnabled() || screenLocked()) return;
    isStuck = true;
    // An earlier start seen by check() is kept; otherwise the count begins now.
    if (!enabledSince) enabledSince = now();
    culprit = identifyCulprit();
    platform::log("[Pavlune] Cmd+Tabがセキュア入力で届きませんでした（原因: " + causeText(culprit) + "）");
    if (onStuckChanged) onStuckChanged(true, culprit);
}

// --- Naming the holder ---

const std::vector<std::string_view>& SecureInputMonitor::knownPasswordManagers() {
    static const std::vector<std::string_view> names = {
        "bitwarden", "1password", "dashlane", "lastpass", "keeper", "enpass",
        "nordpass", "roboform", "strongbox", "keepassxc", "proton pass", "protonpass",
    };
    return names;
}

// Sources are tried in order: a focused password field, then the reported holder, then a running
// password manager. A pid whose path can't be read is passed over in favour of the next source.
// The last one is a guess by name, and nothing is returned when that finds none either.
std::optional<SecureInputCulprit> SecureInputMonitor::identifyCulprit() {
    if (auto pid = appWithFocusedPasswordField()) {
        if (auto path = executablePath(*pid)) return makeCulprit(*pid, *path);
    }
    if (auto pid = secureInputPIDFromRegistry()) {
        if (auto path = executablePath(*pid)) return makeCulprit(*pid, *path);
    }
    return findRunningPasswordManager();
}

std::optional<pid_t> SecureInputMonitor::appWithFocusedPasswordField() {
    auto fields = platformServices().passwordFields;
    if (!fields) return std::nullopt;
    auto processes = platformServices().processes;
    const std::optional<pid_t> own = processes ? std::optional<pid_t>(processes->ownPid()) : std::nullopt;
    for (const auto& application : fields->applications()) {
        // Our own password field must not make us the culprit. Without the process service, own is
        // empty, equals no pid, and nothing is skipped.
        if (application.pid == own) continue;
        if (fields->hasFocusedPasswordField(application, accessibilityTimeout)) return application.pid;
    }
    return std::nullopt;
}

std::optional<pid_t> SecureInputMonitor::secureInputPIDFromRegistry() {
    auto query = platformServices().secureInput;
    if (!query) return std::nullopt;
    auto pid = query->holderPID();
    // 0 means no holder; a negative value would address a process group.
    if (!pid || *pid <= 0) return std::nullopt;
    return pid;
}

std::vector<std::pair<pid_t, std::string>> SecureInputMonitor::runningProcesses() {
    std::vector<std::pair<pid_t, std::string>> result;
    auto processes = platformServices().processes;
    if (!processes) return result;
    for (pid_t pid : processes->listPids()) {
        if (pid <= 0) continue;
        // Processes whose path can't be read are left out, as there would be nothing to match a
        // name against.
        if (auto path = executablePath(pid)) result.emplace_back(pid, std::move(*path));
    }
    return result;
}

std::optional<std::string> SecureInputMonitor::executablePath(pid_t pid) {
    auto processes = platformServices().processes;
    if (!processes) return std::nullopt;
    auto raw = processes->executablePath(pid);
    // The path and its end mark must fit the buffer.
    if (!raw || raw->empty() || raw->size() >= pathBufferSize) return std::nullopt;
    std::string_view bytes(*raw);
    // Cuts at the first NUL; without one, find() returns npos and the whole string stays.
    bytes = bytes.substr(0, bytes.find('\0'));
    return platform::Utf8Text::repaired(bytes);
}

// The workspace's name for the process wins, then the first ".app" folder in the path, then the
// last path component. For "/Apps/Foo.app/PlugIns/Bar.appex/Bar" without a workspace name, the
// base is "Foo", and the ".appex" part makes it a browser extension's name.
std::string SecureInputMonitor::displayName(pid_t pid, const std::string& path) {
    const auto components = pathComponents(path);
    const bool isBrowserExtension =
        std::any_of(components.begin(), components.end(), [](auto c) { return endsWith(c, ".appex"); });
    std::optional<std::string> base;
    if (auto workspace = platformServices().workspace) {
        if (auto app = workspace->runningApplication(pid)) {
            if (auto name = app->localizedName(); name && !name->empty()) base = *name;
        }
    }
    if (!base) {
        for (auto component : components) {
            // The search stops at the outermost bundle, so a helper nested inside an application
            // is shown under that application's name. ".appex" does not end in ".app" and is not
            // taken for one.
            if (endsWith(component, ".app")) {
                base = std::string(withoutExtension(component));
                break;
            }
        }
    }
    if (base) return isBrowserExtension ? L10n::browserExtensionName(*base) : *base;
    return components.empty() ? path : std::string(components.back());
}

SecureInputCulprit SecureInputMonitor::makeCulprit(pid_t pid, const std::string& path) {
    const std::string lower = lowercased(path);
    SecureInputCulprit result;
    result.pid = pid;
    result.displayName = displayName(pid, path);
    result.executablePath = path;
    result.isKnownPasswordManager = containsKnownPasswordManager(lower);
    if (auto processes = platformServices().processes) result.startTime = processes->startTime(pid);
    return result;
}

std::optional<SecureInputCulprit> SecureInputMonitor::findRunningPasswordManager() {
    std::vector<SecureInputCulprit> candidates;
    for (const auto& [pid, path] : runningProcesses()) {
        // A full culprit is built only for matches, since each one asks the workspace and reads
        // the start time.
        if (containsKnownPasswordManager(lowercased(path))) candidates.push_back(makeCulprit(pid, path));
    }
    auto isExtension = [](const SecureInputCulprit& c) {
        return lowercased(c.executablePath).find(".appex") != std::string::npos;
    };
    // Browser-extension processes first, then the higher pid.
    std::stable_sort(candidates.begin(), candidates.end(), [&](const auto& a, const auto& b) {
        // Pids 300 and 450 as plain programs and 120 as an extension sort to 120, 450, 300, so 120
        // is returned.
        const bool ax = isExtension(a), bx = isExtension(b);
        if (ax != bx) return ax;
        return a.pid > b.pid;
    });
    if (candidates.empty()) return std::nullopt;
    return candidates.front();
}

// The pid alone is no proof, so path and start time must match too. If the start time was
// unreadable both then and now, the two empty values are equal and the path decides. hasExited()
// is the negation, so a reused pid, or a path that can no longer be read, counts as exited.
bool SecureInputMonitor::isSameProcess(const SecureInputCulprit& named) {
    auto processes = platformServices().processes;
    if (!processes || named.pid <= 0) return false;
    auto path = executablePath(named.pid);
    return path && *path == named.executablePath && processes->startTime(named.pid) == named.startTime;
}

// --- Quitting the holder ---

bool SecureInputMonitor::hasExited(const SecureInputCulprit& named) { return !isSameProcess(named); }

void SecureInputMonitor::terminate(const SecureInputCulprit& named, Completion completion) {
    platform::log("[Pavlune] セキュア入力の保持元を終了します: " + named.displayName + " (pid=" + std::to_string(named.pid) +
                  ")");
    auto scheduler = platformServices().scheduler;
    // The waits below need the scheduler, so without one the request fails at once.
    if (!scheduler) return completion(false);
    // The workspace is read and asked on the main thread; the waits go back to the background.
    scheduler->post([named, completion] {
        auto workspace = platformServices().workspace;
        auto app = workspace ? workspace->runningApplication(named.pid) : nullptr;
        // A process the workspace doesn't list can't be asked to close, so it goes straight to the
        // process service.
        if (!app) return runInBackground([named, completion] { sendTerminate(named, completion); });
        app->terminate();
        runInBackground([named, completion] {
            // The application gets 2 seconds to close by itself; only if it is still there is the
            // process service used.
            waitUntilExited(named, 2.0, [named, completion](bool exited) {
                if (exited) return completion(true);
                sendTerminate(named, completion);
            });
        });
    });
}

void SecureInputMonitor::sendTerminate(const SecureInputCulprit& named, Completion completion) {
    auto processes = platformServices().processes;
    bool sent = false;
    // Identity is checked again right before the request, because the pid may have passed to
    // another process during the wait. A known start time is handed on with the pid.
    if (processes && isSameProcess(named)) {
        sent = named.startTime ? processes->terminate(named.pid, *named.startTime) : processes->terminate(named.pid);
    }
    if (sent) return waitUntilExited(named, 3.0, std::move(completion));
    // Nothing was sent, yet this still reports success if the process is already gone.
    completion(hasExited(named));
}

void SecureInputMonitor::waitUntilExited(const SecureInputCulprit& named, double timeout, Completion completion) {
    pollExited(named, now() + timeout, std::move(completion));
}

void SecureInputMonitor::pollExited(const SecureInputCulprit& named, double deadline, Completion completion) {
    // At the deadline the process is looked at one last time, so an exit since the previous poll
    // still counts.
    if (now() >= deadline) return completion(hasExited(named));
    if (hasExited(named)) return completion(true);
    // Each poll schedules the next instead of sleeping, so no background thread is held between
    // them. A 3 second timeout allows about 15 polls.
    runInBackground([named, deadline, completion] { pollExited(named, deadline, completion); }, exitPollInterval);
}

// Waits for the grab to end, not for a process: the holder may let go without exiting, or another
// process may grab after it exits.
void SecureInputMonitor::waitUntilReleased(double timeout, Completion completion) {
    pollReleased(now() + timeout, std::move(completion));
}

void SecureInputMonitor::pollReleased(double deadline, Completion completion) {
    if (now() >= deadline) return completion(!secureInputEnabled());
    if (!secureInputEnabled()) return completion(true);
    runInBackground([deadline, completion] { pollReleased(deadline, completion); }, releasePollInterval);
}

}  // namespace pavlune
