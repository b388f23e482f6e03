// HTTP GET through the update helper program: each request is one run of the helper, so the switcher itself
// never loads the TLS and HTTP libraries. Same rules and wording as the helper's libcurl client.
#pragma once

#include <memory>
#include <string>

#include "platform/HttpClient.h"
#include "platform/Scheduler.h"

namespace pavlune::platform::selfupdate {

class HelperHttpClient : public HttpClient {
public:
    // `helperPath`: the helper program (beside the switcher's own). Completions and progress are posted to
    // `scheduler`'s main queue.
    HelperHttpClient(std::shared_ptr<Scheduler> scheduler, std::string helperPath, std::string userAgent);
    // Cancels what is in flight and waits briefly for it; nothing is delivered afterwards.
    ~HelperHttpClient() override;

    // Cancelling ends the helper's transfer (SIGTERM); the completion still arrives, marked cancelled.
    std::shared_ptr<HttpTask> get(const HttpRequest& request, std::function<void(HttpResponse)> completion) override;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace pavlune::platform::selfupdate
