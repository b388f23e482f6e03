// HTTP GET with explicit limits; completions arrive on the main thread.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace pavlune::platform {

struct HttpRequest {
    std::string url;
    std::map<std::string, std::string> headers;
    double timeoutSeconds = 60.0;
    std::size_t maxBytes = 1 << 20;
    std::optional<std::string> destinationPath;  // stream the body into this file
};

struct HttpResponse {
    long status = 0;
    std::string body;  // empty when streamed to a file
    std::optional<std::string> error;
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    virtual void get(const HttpRequest& request, std::function<void(HttpResponse)> completion) = 0;
};

}  // namespace pavlune::platform
