// HTTP GET with explicit limits; progress and completions arrive on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace pavlune::platform {

struct HttpRequest {
    std::string url;
    std::map<std::string, std::string> headers;
    // Longest silence (connecting or between bytes) before the request fails.
    double timeoutSeconds = 60.0;
    // The body may not grow past this; the request fails as soon as it would.
    std::size_t maxBytes = 1 << 20;
    std::optional<std::string> destinationPath;  // stream the body into this file (created, mode 0600)
    // Bytes received so far and the announced length, when the server sent one.
    std::function<void(std::uint64_t received, std::optional<std::uint64_t> expected)> onProgress;
};

struct HttpResponse {
    long status = 0;
    std::string body;  // empty when streamed to a file
    std::optional<std::string> error;  // a transport failure, worded for the user
    bool cancelled = false;
};

// A request in flight; cancelling ends it with `cancelled` set, and the completion still arrives.
class HttpTask {
public:
    virtual ~HttpTask() = default;
    virtual void cancel() = 0;
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    virtual std::shared_ptr<HttpTask> get(const HttpRequest& request, std::function<void(HttpResponse)> completion) = 0;
};

}  // namespace pavlune::platform
