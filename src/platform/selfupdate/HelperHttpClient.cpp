// One helper run per request, read on a worker thread; results are handed to the main queue.
#include "platform/selfupdate/HelperHttpClient.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/FileDescriptor.h"
#include "platform/selfupdate/UpdateHelperProtocol.h"

// Fetches each HTTP request by running the helper program from a detached worker thread. get()
// registers a HelperRun and starts the thread; run() sends the request to the helper's standard
// input, then reads progress lines, a result line and the body from its standard output. Progress
// and completion go through State::deliver. The client and its workers own the State jointly, so a
// worker may outlast the client. Where both mutexes are held, the State's is taken before the
// HelperRun's.
extern char** environ;

namespace pavlune::platform::selfupdate {

namespace {

// The mutex makes cancel() and started() take turns: either cancel() finds the pid and signals it,
// or started() finds the flag set and does so, so a cancel during the spawn is not lost.
class HelperRun : public HttpTask {
public:
    void cancel() override {
        std::lock_guard lock(mutex);
        cancelled = true;
        // The pid is 0 before the start and after ended(), and kill() with pid 0 would signal the
        // switcher's own process group.
        if (pid > 0) ::kill(pid, SIGTERM);
    }
    // Set once the helper runs; a cancel that came first ends it at once.
    void started(pid_t child) {
        std::lock_guard lock(mutex);
        pid = child;
        if (cancelled) ::kill(pid, SIGTERM);
    }
    void ended() {
        std::lock_guard lock(mutex);
        pid = 0;
    }
    bool wasCancelled() {
        std::lock_guard lock(mutex);
        return cancelled;
    }

private:
    std::mutex mutex;
    bool cancelled = false;
    pid_t pid = 0;
};

// Reads the helper's output: lines, then a body of a known length.
class Reader {
public:
    explicit Reader(int fd) : fd_(fd) {}
    // Bytes after the newline stay in the buffer for the next call. If one read brings the result
    // line and 100 bytes of a 300-byte body, bytes(300) waits for just 200 more. An unfinished
    // line at the end of output yields nullopt.
    std::optional<std::string> line() {
        for (;;) {
            if (auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string text = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return text;
            }
            if (!fill()) return std::nullopt;
        }
    }
    // A count of 0 gives an empty string without reading, so an empty body stays distinct from a
    // missing one, which is nullopt.
    std::optional<std::string> bytes(std::size_t count) {
        while (buffer_.size() < count) {
            if (!fill()) return std::nullopt;
        }
        std::string text = buffer_.substr(0, count);
        buffer_.erase(0, count);
        return text;
    }

private:
    bool fill() {
        char chunk[65536];
        for (;;) {
            const ssize_t got = ::read(fd_, chunk, sizeof chunk);
            if (got > 0) {
                buffer_.append(chunk, static_cast<std::size_t>(got));
                return true;
            }
            if (got < 0 && errno == EINTR) continue;
            return false;
        }
    }
    int fd_;
    std::string buffer_;
};

bool sendAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        // A helper that died early must not take the switcher with it through SIGPIPE.
        const ssize_t sent = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // One send may take part of the text: if 4 of 10 bytes go, the next round sends 6 from
        // offset 4.
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

}  // namespace

// The mutex guards running, shutdown and runs. The scheduler and the two strings are set before a
// worker exists and then just read, so workers use them without the lock.
struct HelperHttpClient::State {
    std::shared_ptr<Scheduler> scheduler;
    std::string helperPath;
    std::string userAgent;
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;
    bool shutdown = false;
    std::vector<std::weak_ptr<HelperRun>> runs;

    void deliver(std::function<void()> task) {
        // Posting under the lock means no task is queued once the destructor has set shutdown.
        std::lock_guard lock(mutex);
        if (!shutdown) scheduler->post(std::move(task));
    }
};

namespace {

HttpResponse run(HelperHttpClient::State& state, const HttpRequest& request, HelperRun& task,
                 const std::function<void(std::uint64_t, std::optional<std::uint64_t>)>& postProgress) {
    HttpResponse response;
    int input[2], output[2];
    // A socket pair, not a pipe, because sendAll() relies on MSG_NOSIGNAL, which works on sockets
    // only.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0) {
        response.error = std::string("The update helper could not be started: ") + std::strerror(errno);
        return response;
    }
    FileDescriptor ourInput(input[0]), theirInput(input[1]);
    if (::pipe2(output, O_CLOEXEC) != 0) {
        response.error = std::string("The update helper could not be started: ") + std::strerror(errno);
        return response;
    }
    FileDescriptor ourOutput(output[0]), theirOutput(output[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The descriptors are close-on-exec, but the copies dup2 makes are not, so the helper keeps
    // these two as its standard streams.
    posix_spawn_file_actions_adddup2(&actions, theirInput.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, theirOutput.get(), STDOUT_FILENO);
    std::vector<char*> argv{const_cast<char*>(state.helperPath.c_str()), const_cast<char*>("get"), nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, state.helperPath.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // If this process kept its copy of the output's write end, the reader would see no end of
    // output after the helper exits.
    theirInput.close();
    theirOutput.close();
    if (spawned != 0) {
        // posix_spawn returns the error number itself, so the message uses that and not errno.
        response.error = "The update helper could not be started (" + state.helperPath + "): " + std::strerror(spawned);
        return response;
    }
    task.started(pid);
    sendAll(ourInput.get(), UpdateHelperProtocol::encodeRequest(request, state.userAgent));
    ourInput.close();

    Reader reader(ourOutput.get());
    std::optional<std::pair<HttpResponse, std::size_t>> result;
    // A line that parses as neither progress nor result is skipped; the end of output leaves the
    // result empty.
    while (auto line = reader.line()) {
        if (auto progress = UpdateHelperProtocol::parseProgress(*line)) {
            if (postProgress) postProgress(progress->first, progress->second);
        } else if ((result = UpdateHelperProtocol::parseResult(*line))) {
            break;
        }
    }
    std::optional<std::string> body;
    // The helper keeps to the cap; a longer body than the request allows is never taken in.
    if (result && result->second <= request.maxBytes) body = reader.bytes(result->second);
    // Until it is reaped the helper's pid cannot be reused, so a late cancel can never reach another process.
    task.ended();
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }

    // Checked first, so a cancelled run is not reported as a failed helper; even a complete answer
    // is dropped if the cancel came before this point.
    if (task.wasCancelled()) {
        response.cancelled = true;
        response.error = "The download was cancelled.";
    } else if (!result || !body) {
        response.error = "The update helper ended without an answer (" +
                         (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                              : "status " + std::to_string(WEXITSTATUS(status))) + ").";
    } else {
        response = std::move(result->first);
        response.body = std::move(*body);
    }
    return response;
}

}  // namespace

HelperHttpClient::HelperHttpClient(std::shared_ptr<Scheduler> scheduler, std::string helperPath, std::string userAgent)
    : state_(std::make_shared<State>()) {
    state_->scheduler = std::move(scheduler);
    state_->helperPath = std::move(helperPath);
    state_->userAgent = std::move(userAgent);
}

HelperHttpClient::~HelperHttpClient() {
    std::unique_lock lock(state_->mutex);
    state_->shutdown = true;
    for (auto& weak : state_->runs) {
        if (auto run = weak.lock()) run->cancel();
    }
    // The wait releases the State's mutex, which workers need to deliver and to count down. A
    // worker still busy after 2 seconds keeps the State alive through its own pointer.
    state_->idle.wait_for(lock, std::chrono::seconds(2), [this] { return state_->running == 0; });
}

std::shared_ptr<HttpTask> HelperHttpClient::get(const HttpRequest& request, std::function<void(HttpResponse)> completion) {
    auto task = std::make_shared<HelperRun>();
    {
        std::lock_guard lock(state_->mutex);
        std::erase_if(state_->runs, [](const auto& weak) { return weak.expired(); });
        state_->runs.push_back(task);
        ++state_->running;
    }
    // The thread's own reference to the task keeps the weak entry in runs valid, so the destructor
    // can cancel the run even when the caller has dropped the returned handle.
    std::thread([state = state_, request, task, completion = std::move(completion)]() mutable {
        std::function<void(std::uint64_t, std::optional<std::uint64_t>)> postProgress;
        if (request.onProgress) {
            postProgress = [state, progress = request.onProgress](std::uint64_t now,
                                                                   std::optional<std::uint64_t> total) {
                state->deliver([progress, now, total] { progress(now, total); });
            };
        }
        HttpResponse response;
        // Nothing may leave this thread: an exception here would end the switcher.
        try {
            response = run(*state, request, *task, postProgress);
        } catch (const std::exception& error) {
            response = HttpResponse{};
            response.error = std::string("The update helper's answer could not be read: ") + error.what();
        } catch (...) {
            response = HttpResponse{};
            response.error = "The update helper's answer could not be read.";
        }
        state->deliver([completion = std::move(completion), response = std::move(response)] { completion(response); });
        std::lock_guard lock(state->mutex);
        --state->running;
        state->idle.notify_all();
    }).detach();
    return task;
}

}  // namespace pavlune::platform::selfupdate
