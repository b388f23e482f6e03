// One libcurl transfer at a time, on the calling thread (the update helper's).
#include "platform/selfupdate/helper/CurlHttpClient.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>

namespace pavlune::platform::selfupdate::helper {

namespace {

// Performs one HTTP transfer and turns its outcome into an HttpResponse. fetch checks the address,
// opens the destination file if one is asked for, and hands libcurl a Sink shared by onData, which
// counts and stores bytes, and onProgress, which watches for cancellation and reports progress. A
// callback can stop the transfer only through its return value, so the reason stays in the Sink or
// the cancelled flag, and fetch reads it after curl_easy_perform to choose the error text.
std::string hostOf(const std::string& url, std::string& scheme) {
    CURLU* handle = curl_url();
    std::string host;
    if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* part = nullptr;
        if (curl_url_get(handle, CURLUPART_SCHEME, &part, 0) == CURLUE_OK) {
            scheme = part;
            curl_free(part);
        }
        if (curl_url_get(handle, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
            host = part;
            curl_free(part);
        }
    }
    curl_url_cleanup(handle);
    return host;
}

// libcurl returns an IPv6 host in brackets, hence "[::1]". The host is compared whole, so
// localhost.example does not pass.
bool isLoopbackHttp(const std::string& url) {
    std::string scheme;
    const std::string host = hostOf(url, scheme);
    return scheme == "http" && (host == "127.0.0.1" || host == "[::1]" || host == "localhost");
}

// MiB is used only when nothing is lost: 16777216 gives "16 MiB", 1572864 gives "1572864 bytes".
std::string sizeText(std::size_t bytes) {
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

// `request` and `cancelled` are borrowed from fetch's arguments. An `fd` of -1 collects the reply
// in `body`; otherwise it goes to the file and `body` stays empty.
struct Sink {
    const HttpRequest* request = nullptr;
    const std::atomic<bool>* cancelled = nullptr;
    std::string body;
    int fd = -1;
    std::size_t received = 0;
    bool tooLarge = false;
    bool writeFailed = false;
    int writeError = 0;
    std::function<void(std::uint64_t, std::optional<std::uint64_t>)> postProgress;
    std::chrono::steady_clock::time_point lastProgress{};
};

// Returning a count other than the one offered makes libcurl stop with a write error; the flag set
// beforehand tells fetch why.
std::size_t onData(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t bytes = size * count;
    // Checked before the chunk is stored, and the limit itself is allowed: with maxBytes 1000 and
    // 900 received, 100 more bytes pass but 101 stop the transfer.
    if (sink->received + bytes > sink->request->maxBytes) {
        sink->tooLarge = true;
        return 0;
    }
    sink->received += bytes;
    if (sink->fd >= 0) {
        std::size_t done = 0;
        // write may take only part of the chunk, so the loop carries on from `done`.
        while (done < bytes) {
            const ssize_t written = ::write(sink->fd, data + done, bytes - done);
            if (written < 0) {
                if (errno == EINTR) continue;
                sink->writeFailed = true;
                sink->writeError = errno;
                return 0;
            }
            done += static_cast<std::size_t>(written);
        }
    } else {
        sink->body.append(data, bytes);
    }
    return bytes;
}

// libcurl also calls this while no data arrives, so a cancellation is noticed on a silent line. A
// non-zero return aborts the transfer.
int onProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    auto* sink = static_cast<Sink*>(user);
    if (*sink->cancelled) return 1;
    if (sink->postProgress) {
        const auto time = std::chrono::steady_clock::now();
        // Reports are at least 100 ms apart; the cancellation check above is not throttled.
        if (time - sink->lastProgress >= std::chrono::milliseconds(100)) {
            sink->lastProgress = time;
            std::optional<std::uint64_t> expected;
            // libcurl passes 0 for a length it does not know, which becomes an empty `expected`.
            if (total > 0) expected = static_cast<std::uint64_t>(total);
            sink->postProgress(static_cast<std::uint64_t>(now), expected);
        }
    }
    return 0;
}

}  // namespace

HttpResponse CurlHttpClient::fetch(const HttpRequest& request, const std::string& userAgent,
                                   const std::atomic<bool>& cancelled,
                                   std::function<void(std::uint64_t, std::optional<std::uint64_t>)> postProgress) {
    // A static local, so the global setup runs once however often fetch is called.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
    HttpResponse response;
    // Comes before the file is created, so a refused address leaves nothing on disk.
    if (!isAllowedAddress(request.url)) {
        response.error = "Only https addresses are allowed: " + request.url;
        return response;
    }
    Sink sink;
    sink.request = &request;
    sink.cancelled = &cancelled;
    sink.postProgress = std::move(postProgress);
    if (request.destinationPath) {
        // O_EXCL insists on a new path: an existing file or link makes this fail instead of being
        // overwritten.
        sink.fd = ::open(request.destinationPath->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (sink.fd < 0) {
            response.error = "Cannot create " + *request.destinationPath + ": " + std::strerror(errno);
            return response;
        }
    }
    CURL* easy = curl_easy_init();
    char errorText[CURL_ERROR_SIZE] = {};
    curl_slist* headers = nullptr;
    // libcurl copies each string, so the temporary may go, but the list itself must last until the
    // transfer ends.
    for (const auto& [name, value] : request.headers) headers = curl_slist_append(headers, (name + ": " + value).c_str());
    // The low-speed time takes whole seconds and 0 would switch it off, so 0.4 becomes 1 and 2.5
    // becomes 3.
    const long seconds = std::max(1L, static_cast<long>(std::ceil(request.timeoutSeconds)));
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    // Plain http is open to the first address only; a loopback server that redirects to http is
    // refused by the next option.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, isLoopbackHttp(request.url) ? "http,https" : "https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, userAgent.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
    // The timeout is for silence, as a browser's is: a large package on a slow line may take longer in total.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeoutSeconds * 1000));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, seconds);
    // Stops a reply whose announced length is already too large; onData enforces the limit when no
    // length is announced.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBytes));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onData);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &sink);

    const CURLcode code = curl_easy_perform(easy);
    // A reply such as 404 still counts as CURLE_OK: `error` stays empty and the caller has to look
    // at `status`.
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response.status);
    if (code == CURLE_OK && sink.postProgress) {
        // The last word on progress, whatever the throttle let through before.
        curl_off_t length = -1;
        curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        std::optional<std::uint64_t> expected;
        if (length > 0) expected = static_cast<std::uint64_t>(length);
        sink.postProgress(sink.received, expected);
    }
    // The order matters: a stop by a callback also leaves a general error in `code`, so the
    // specific reasons are tested first. Cancellation wins even when the transfer has just
    // finished.
    if (cancelled) {
        response.cancelled = true;
        response.error = "The download was cancelled.";
    } else if (sink.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        response.error = "The reply is larger than " + sizeText(request.maxBytes) + ".";
    } else if (sink.writeFailed) {
        // The system's reason too: a full disk and a lost permission call for different remedies.
        response.error = "Cannot write " + request.destinationPath.value_or("") + ": " + std::strerror(sink.writeError) + ".";
    } else if (code == CURLE_UNSUPPORTED_PROTOCOL) {
        response.error = "Only https addresses are allowed (" + std::string(errorText) + ").";
    } else if (code != CURLE_OK) {
        response.error = std::string(curl_easy_strerror(code)) + (errorText[0] ? std::string(": ") + errorText : "");
    }
    // Closed but not removed after a failure: what was written stays, and O_EXCL makes another
    // fetch to that path fail while it is there.
    if (sink.fd >= 0) ::close(sink.fd);
    response.body = std::move(sink.body);
    curl_slist_free_all(headers);
    curl_easy_cleanup(easy);
    return response;
}

// An address that does not parse gives an empty host and is refused.
bool CurlHttpClient::isAllowedAddress(const std::string& url) {
    std::string scheme;
    const std::string host = hostOf(url, scheme);
    return !host.empty() && (scheme == "https" || isLoopbackHttp(url));
}

}  // namespace pavlune::platform::selfupdate::helper
