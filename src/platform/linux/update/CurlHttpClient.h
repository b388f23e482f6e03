// HTTP through libcurl, one worker thread per request: https only (plain http for loopback addresses), redirects
// to https only, an idle timeout, and the size cap enforced while the body streams in.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/HttpClient.h"
#include "platform/Scheduler.h"

namespace pavlune::platform::linux_ {

class CurlHttpClient : public HttpClient {
public:
    // Completions and progress are posted to `scheduler`'s main queue.
    CurlHttpClient(std::shared_ptr<Scheduler> scheduler, std::string userAgent);
    // Cancels what is in flight and waits briefly for the workers; nothing is delivered afterwards.
    ~CurlHttpClient() override;

    std::shared_ptr<HttpTask> get(const HttpRequest& request, std::function<void(HttpResponse)> completion) override;

    // Whether the address may be fetched at all: https, or http to 127.0.0.1, ::1 or localhost.
    static bool isAllowedAddress(const std::string& url);
    // One transfer on the calling thread, with the same rules; `cancelled` is read while it runs and `progress`
    // is called on this thread.
    static HttpResponse fetch(const HttpRequest& request, const std::string& userAgent,
                              const std::atomic<bool>& cancelled,
                              std::function<void(std::uint64_t, std::optional<std::uint64_t>)> progress);

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace pavlune::platform::linux_
