// Scripted HTTP: a reply is delivered on the simulated main queue after its delay, or at once when cancelled.
#include "platform/sim/SimHttpClient.h"

#include <fstream>

namespace pavlune::platform::sim {

namespace {

// One pending request. A non-empty completion_ means it is still unanswered; deliver() and
// cancel() both empty it, so the completion runs at most once, whichever comes first.
class SimTask : public HttpTask {
public:
    SimTask(std::shared_ptr<SimScheduler> scheduler, std::function<void(HttpResponse)> completion,
            std::shared_ptr<std::size_t> cancellations)
        : scheduler_(std::move(scheduler)), completion_(std::move(completion)), cancellations_(std::move(cancellations)) {}

    void deliver(HttpResponse response) {
        if (!completion_) return;
        // Taken out before the call, so a completion that calls cancel() finds nothing pending.
        // The explicit null is needed because a moved-from std::function has an unspecified state.
        auto completion = std::move(completion_);
        completion_ = nullptr;
        completion(std::move(response));
    }
    void cancel() override {
        if (!completion_) return;
        // Shared with the client, so cancellations() there counts this one. Cancelling an answered
        // or already cancelled task returns above and is not counted.
        ++*cancellations_;
        HttpResponse response;
        response.cancelled = true;
        response.error = "cancelled";
        auto completion = std::move(completion_);
        completion_ = nullptr;
        // Posted, not called directly, so the caller's cancel() returns before its completion
        // runs. A scripted reply that comes due later finds completion_ empty and is ignored.
        scheduler_->post([completion, response] { completion(response); });
    }

private:
    std::shared_ptr<SimScheduler> scheduler_;
    std::function<void(HttpResponse)> completion_;
    std::shared_ptr<std::size_t> cancellations_;
};

}  // namespace

std::shared_ptr<HttpTask> SimHttpClient::get(const HttpRequest& request, std::function<void(HttpResponse)> completion) {
    requests.push_back(request);
    auto task = std::make_shared<SimTask>(scheduler_, std::move(completion), cancellations_);
    if (replies.empty()) return task;
    Reply reply = std::move(replies.front());
    replies.pop_front();
    auto destination = request.destinationPath;
    auto progress = request.onProgress;
    // The closure holds the task, so the reply still arrives if the caller drops the returned
    // pointer.
    scheduler_->postAfter(reply.delaySeconds, [reply, destination, progress, task] {
        if (destination && reply.fileContents) {
            // The temporary stream is closed at the end of this statement, so the file is complete
            // before progress and the completion are told.
            std::ofstream(*destination, std::ios::binary) << *reply.fileContents;
            if (progress) progress(reply.fileContents->size(), reply.fileContents->size());
        }
        task->deliver(reply.response);
    });
    return task;
}

}  // namespace pavlune::platform::sim
