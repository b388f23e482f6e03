// The switcher's HTTP client, which runs the update helper program (libcurl) for each request, against a real HTTP
// server on 127.0.0.1: headers, caps, redirects, timeouts, cancelling.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "support/x11/ChildProcess.h"
#include "platform/selfupdate/HelperHttpClient.h"
#include "platform/selfupdate/helper/CurlHttpClient.h"
#include "updatelinux/UpdateFilesFixture.h"

namespace pavlune::test {
namespace {

using namespace std::chrono_literals;
using platform::HttpRequest;
using platform::HttpResponse;
using platform::selfupdate::helper::CurlHttpClient;
using platform::selfupdate::HelperHttpClient;

// A main queue the test drains itself; tasks may be posted from any thread.
class QueueScheduler : public platform::Scheduler {
public:
    // Tasks run later, on whichever thread calls runUntil, so a callback that reaches the test
    // through this queue can change the test's locals without a lock of its own.
    void post(platform::Task task) override {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        wake_.notify_all();
    }
    // The delay is dropped: a delayed task can run at the next runUntil, in the order it was
    // posted. With now() fixed at 0, no test can measure time through this scheduler.
    void postAfter(double, platform::Task task) override { post(std::move(task)); }
    // Timers and serial queues are not provided. Both factories return null, so code run against
    // this scheduler must not use their results.
    std::shared_ptr<platform::TimerHandle> repeatingTimer(double, platform::Task) override { return nullptr; }
    // A detached thread lets a blocking task run while the test drains the queue. Nothing joins
    // it, so the task must itself keep alive whatever it touches.
    void background(platform::Qos, platform::Task task, double) override { std::thread(std::move(task)).detach(); }
    std::shared_ptr<platform::SerialQueue> makeSerialQueue(const std::string&, platform::Qos) override { return nullptr; }
    double now() const override { return 0; }

    // Runs posted tasks until `done` holds; false on timeout.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
        // One deadline covers the whole call, so a run of small tasks does not restart the clock.
        // A task that blocks is not interrupted by it.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // The condition is tested before the first wait, so an answer that is already there
        // returns at once. It is read without the lock because the tasks that change it run in
        // this same loop. Tasks still queued when it holds stay for the next call.
        while (!done()) {
            std::unique_lock lock(mutex_);
            // The predicate covers spurious wake-ups and a task posted before the wait began. It
            // is evaluated once more at the deadline, so a task already queued by then still runs.
            if (!wake_.wait_until(lock, deadline, [&] { return !tasks_.empty(); })) return false;
            auto task = std::move(tasks_.front());
            tasks_.pop_front();
            // The lock is released before the task runs, because a task may call post(), which
            // takes the same non-recursive mutex and would deadlock.
            lock.unlock();
            task();
        }
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<platform::Task> tasks_;
};

// Gives each test its own folder, server process, scheduler and client. Members are destroyed in
// reverse order, so the client goes before the server, and the server before the folder whose
// files it serves.
class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        client = std::make_shared<HelperHttpClient>(scheduler, PAVLUNE_UPDATE_HELPER, "Pavlune/1.0 (Linux)");
        writeText(folder.path / "root/small.json", R"({"tag_name": "v1.1"})");
        // 300000 bytes lies between the two caps used below: over 100000, and under 1 << 20, which
        // is 1048576.
        writeText(folder.path / "root/package.zip", std::string(300000, 'z'));
        server = ChildProcess::spawn({"python3", PAVLUNE_RELEASE_SERVER, (folder.path / "root").string()});
        ASSERT_TRUE(server);
        // The server prints its port as its first line, so waiting for that line also keeps a
        // request from being made before the address is known. A failed assertion here makes the
        // test body be skipped.
        auto line = server->readLine(10s);
        ASSERT_TRUE(line && line->rfind("port ", 0) == 0);
        base = "http://127.0.0.1:" + line->substr(5);
    }

    // Turns the asynchronous get() into a blocking call by draining the scheduler until the
    // callback has stored an answer. The default wait of 20 seconds is longer than the 5 seconds
    // request() sets, so a request that times out still reports its own error. With no answer at
    // all, the test is marked failed and a default response is returned.
    HttpResponse fetch(HttpRequest request, std::chrono::milliseconds wait = 20s) {
        std::optional<HttpResponse> answer;
        client->get(request, [&](HttpResponse response) { answer = std::move(response); });
        EXPECT_TRUE(scheduler->runUntil([&] { return answer.has_value(); }, wait)) << request.url;
        return answer.value_or(HttpResponse{});
    }
    HttpRequest request(const std::string& path) {
        HttpRequest r;
        r.url = base + path;
        r.timeoutSeconds = 5;
        return r;
    }

    TempFolder folder;
    std::unique_ptr<ChildProcess> server;
    std::string base;
    std::shared_ptr<QueueScheduler> scheduler = std::make_shared<QueueScheduler>();
    std::shared_ptr<platform::HttpClient> client;
};

TEST_F(HttpClientTest, SendsItsUserAgentAndHeadersAndReturnsTheBody) {
    auto r = request("/echo-headers");
    r.headers["Accept"] = "application/vnd.github.v3+json";
    auto response = fetch(r);
    ASSERT_FALSE(response.error) << *response.error;
    EXPECT_EQ(response.status, 200);
    // The raw string needs the delimiter x because the text itself contains a closing parenthesis
    // followed by a quote, which would end a plain raw string early.
    EXPECT_NE(response.body.find(R"x("User-Agent": "Pavlune/1.0 (Linux)")x"), std::string::npos) << response.body;
    EXPECT_NE(response.body.find(R"("Accept": "application/vnd.github.v3+json")"), std::string::npos);
}

TEST_F(HttpClientTest, StreamsIntoAFileWithProgressAndTheAnnouncedTotal) {
    auto r = request("/package.zip");
    r.destinationPath = (folder.path / "download.zip").string();
    r.maxBytes = 1 << 20;
    std::optional<std::uint64_t> lastTotal;
    r.onProgress = [&](std::uint64_t, std::optional<std::uint64_t> total) { lastTotal = total; };
    auto response = fetch(r);
    ASSERT_FALSE(response.error) << *response.error;
    // With a destination path set, the bytes go to the file and the body stays empty.
    EXPECT_TRUE(response.body.empty());
    EXPECT_EQ(fs::file_size(folder.path / "download.zip"), 300000u);
    // Also fails if progress was never reported, since an empty optional does not equal a number.
    EXPECT_EQ(lastTotal, 300000u);
}

TEST_F(HttpClientTest, StreamsIntoAPathThatIsNotUtf8) {
    // Paths are bytes: a folder named in another encoding is still a place to download to.
    const fs::path latin1 = folder.path / "T\xE9l\xE9chargements";
    fs::create_directories(latin1);
    auto r = request("/package.zip");
    // On Linux string() hands over the path's bytes without converting them, so the client is
    // given the very name that was created above.
    r.destinationPath = (latin1 / "download.zip").string();
    r.maxBytes = 1 << 20;
    auto response = fetch(r);
    ASSERT_FALSE(response.error) << *response.error;
    EXPECT_EQ(fs::file_size(latin1 / "download.zip"), 300000u);
}

TEST_F(HttpClientTest, AWriteThatFailsSaysWhy) {
    // A file-size limit stands in for a full disk: the helper inherits it and the ignored signal, and its write
    // fails with EFBIG as it would with ENOSPC.
    struct rlimit before {};
    ::getrlimit(RLIMIT_FSIZE, &before);
    // Only the soft limit is lowered. An unprivileged process may raise it again up to the hard
    // limit, but could not restore a lowered hard limit.
    struct rlimit small = before;
    small.rlim_cur = 100000;
    // By default SIGXFSZ ends the process that exceeds the limit. Ignored, it leaves write() to
    // fail with EFBIG, and an ignored signal stays ignored across exec.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &small);
    auto r = request("/package.zip");
    r.destinationPath = (folder.path / "download.zip").string();
    r.maxBytes = 1 << 20;
    auto response = fetch(r);
    ::setrlimit(RLIMIT_FSIZE, &before);
    // Limit and signal are put back before the first ASSERT, which returns from the function on
    // failure and would leave both in force for later tests in this process.
    std::signal(SIGXFSZ, previous);
    ASSERT_TRUE(response.error);
    EXPECT_EQ(*response.error, "Cannot write " + r.destinationPath.value() + ": " + std::strerror(EFBIG) + ".");
}

struct FailureCase {
    const char* name;
    const char* path;
    std::size_t maxBytes;
    // Compared with the start of the message, so details such as the refused address may follow
    // it.
    const char* error;
};

TEST_F(HttpClientTest, RefusesWhatIsTooLargeRedirectedToPlainHttpTruncatedOrSilent) {
    // The first two rows reach the cap in different ways, with a length known in advance and with
    // one that is not. The other rows use 1048576, which the 300000-byte package stays under, so
    // the cap cannot be what stops them.
    const FailureCase cases[] = {
        {"announced length over the cap", "/package.zip", 100000, "The reply is larger than 100000 bytes."},
        {"unannounced length over the cap", "/unsized/package.zip", 100000, "The reply is larger than 100000 bytes."},
        {"redirect to plain http", "/redirect-http/small.json", 1 << 20, "Only https addresses are allowed"},
        {"truncated", "/truncated/package.zip", 1 << 20, "Transferred a partial file"},
        {"stalls past the timeout", "/stall/package.zip", 1 << 20, "Timeout was reached"},
    };
    for (const auto& c : cases) {
        auto r = request(c.path);
        r.maxBytes = c.maxBytes;
        // Two seconds lets the stalled row end by its own timeout, well inside the 20 seconds
        // fetch() waits.
        r.timeoutSeconds = 2;
        auto response = fetch(r);
        ASSERT_TRUE(response.error) << c.name;
        EXPECT_EQ(response.error->rfind(c.error, 0), 0u) << c.name << ": " << *response.error;
        EXPECT_FALSE(response.cancelled);
    }
}

TEST_F(HttpClientTest, OnlyHttpsOrLoopbackHttpIsFetched) {
    EXPECT_TRUE(CurlHttpClient::isAllowedAddress("https://api.github.com/repos/x/Pavlune/releases/latest"));
    EXPECT_TRUE(CurlHttpClient::isAllowedAddress("http://127.0.0.1:8080/x"));
    EXPECT_TRUE(CurlHttpClient::isAllowedAddress("http://[::1]/x"));
    EXPECT_TRUE(CurlHttpClient::isAllowedAddress("http://localhost/x"));
    EXPECT_FALSE(CurlHttpClient::isAllowedAddress("http://example.com/x"));
    // The host merely begins with the loopback address, so comparing prefixes would let it
    // through.
    EXPECT_FALSE(CurlHttpClient::isAllowedAddress("http://127.0.0.1.example.com/x"));
    EXPECT_FALSE(CurlHttpClient::isAllowedAddress("ftp://127.0.0.1/x"));
    EXPECT_FALSE(CurlHttpClient::isAllowedAddress("file:///etc/passwd"));
    // The same rule is now checked through the helper process, where the refusal has to come back
    // as the response's error.
    HttpRequest r;
    r.url = "http://example.com/Pavlune.zip";
    auto response = fetch(r, 5s);
    ASSERT_TRUE(response.error);
    EXPECT_EQ(*response.error, "Only https addresses are allowed: http://example.com/Pavlune.zip");
}

TEST_F(HttpClientTest, CancellingEndsAStalledRequestAtOnce) {
    auto r = request("/stall/package.zip");
    // The request's own timeout is far longer than the 10 seconds waited below, so only the
    // cancellation can bring the answer in time.
    r.timeoutSeconds = 60;
    std::optional<HttpResponse> answer;
    auto task = client->get(r, [&](HttpResponse response) { answer = std::move(response); });
    // Leaves the helper time to start and reach the stalled reply, so that a request under way is
    // cancelled.
    std::this_thread::sleep_for(200ms);
    task->cancel();
    ASSERT_TRUE(scheduler->runUntil([&] { return answer.has_value(); }, 10s));
    EXPECT_TRUE(answer->cancelled);
    EXPECT_EQ(answer->error, "The download was cancelled.");
}

// A helper that is missing, or that ends without an answer, is a failed request with a reason, never a hang or an
// empty success.
TEST(HelperHttpClientTest, AMissingOrSilentHelperFailsWithAReason) {
    TempFolder folder;
    // Reads its input to the end before leaving with status 3, the number expected in the message.
    writeText(folder.path / "silent-helper", "#!/bin/sh\ncat >/dev/null\nexit 3\n", 0755);
    // Reports progress and then kills its own shell, so progress without a result must not count
    // as an answer.
    writeText(folder.path / "crashing-helper", "#!/bin/sh\necho 'progress 10 -'\nkill -SEGV $$\n", 0755);
    // A mismatched or misbehaving helper: fields of the wrong type, which the reader once threw on.
    writeText(folder.path / "mistyped-helper",
              "#!/bin/sh\ncat >/dev/null\necho 'progress 1 yes'\necho 'result {\"status\": 200, \"cancelled\": 1, "
              "\"bodyBytes\": 0}'\n",
              0755);
    // The status 0 expected for the mistyped helpers is the script's exit status, not an HTTP
    // status: a clean exit does not make up for a result that cannot be read.
    writeText(folder.path / "mistyped-status-helper",
              "#!/bin/sh\ncat >/dev/null\necho 'result {\"status\": \"ok\", \"error\": 5, \"bodyBytes\": 0}'\n", 0755);
    struct Case {
        const char* name;
        fs::path helper;
        const char* error;
    };
    const Case cases[] = {
        {"missing", folder.path / "no-such-helper", "The update helper could not be started"},
        {"exits without a result", folder.path / "silent-helper", "The update helper ended without an answer (status 3)"},
        {"killed", folder.path / "crashing-helper", "The update helper ended without an answer (signal 11)"},
        {"cancelled as a number", folder.path / "mistyped-helper", "The update helper ended without an answer (status 0)"},
        {"status and error mistyped", folder.path / "mistyped-status-helper",
         "The update helper ended without an answer (status 0)"},
    };
    auto scheduler = std::make_shared<QueueScheduler>();
    for (const auto& c : cases) {
        HelperHttpClient client(scheduler, c.helper.string(), "Pavlune/1.0 (Linux)");
        HttpRequest r;
        // None of these helpers connects to anything, so no server is started for this test.
        r.url = "http://127.0.0.1:1/latest.json";
        std::optional<HttpResponse> answer;
        client.get(r, [&](HttpResponse response) { answer = std::move(response); });
        ASSERT_TRUE(scheduler->runUntil([&] { return answer.has_value(); }, 10s)) << c.name;
        ASSERT_TRUE(answer->error) << c.name;
        EXPECT_EQ(answer->error->rfind(c.error, 0), 0u) << c.name << ": " << *answer->error;
        EXPECT_FALSE(answer->cancelled) << c.name;
    }
}

}  // namespace
}  // namespace pavlune::test
