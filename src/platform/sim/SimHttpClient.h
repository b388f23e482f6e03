// An HTTP client that answers from scripted responses in virtual time and records every request.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/HttpClient.h"
#include "platform/sim/SimScheduler.h"

namespace pavlune::platform::sim {

class SimHttpClient : public HttpClient {
public:
    struct Reply {
        HttpResponse response;
        // Written to the request's destination file when the reply arrives.
        std::optional<std::string> fileContents;
        double delaySeconds = 0.0;
    };

    explicit SimHttpClient(std::shared_ptr<SimScheduler> scheduler) : scheduler_(std::move(scheduler)) {}
    std::shared_ptr<HttpTask> get(const HttpRequest& request, std::function<void(HttpResponse)> completion) override;

    // Replies, used up in order; with none left a request stays pending for ever.
    std::deque<Reply> replies;
    std::vector<HttpRequest> requests;
    std::size_t cancellations() const { return *cancellations_; }

private:
    std::shared_ptr<SimScheduler> scheduler_;
    std::shared_ptr<std::size_t> cancellations_ = std::make_shared<std::size_t>(0);
};

}  // namespace pavlune::platform::sim
