// HTTP through libcurl: https only (plain http for loopback addresses), redirects to https only, an idle timeout,
// and the size cap enforced while the body streams in.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/HttpClient.h"

namespace pavlune::platform::selfupdate::helper {

class CurlHttpClient {
public:
    // Whether the address may be fetched at all: https, or http to 127.0.0.1, ::1 or localhost.
    static bool isAllowedAddress(const std::string& url);
    // One transfer on the calling thread; `cancelled` is read while it runs and `progress` is called on this
    // thread. Transport failures are worded for the user.
    static HttpResponse fetch(const HttpRequest& request, const std::string& userAgent,
                              const std::atomic<bool>& cancelled,
                              std::function<void(std::uint64_t, std::optional<std::uint64_t>)> progress);
};

}  // namespace pavlune::platform::selfupdate::helper
