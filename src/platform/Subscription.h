// A registration that ends when its handle is destroyed.
#pragma once

#include <functional>
#include <memory>

namespace pavlune::platform {

// Runs the stored function once, at the first cancel() or at destruction. Copying is deleted, so
// that two handles cannot both end one registration.
class Subscription {
public:
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    ~Subscription() { cancel(); }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    void cancel() {
        if (cancel_) {
            // Emptied before the call, so a callback that re-enters cancel() finds nothing to run.
            auto fn = std::move(cancel_);
            cancel_ = nullptr;
            fn();
        }
    }

private:
    std::function<void()> cancel_;
};

using SubscriptionRef = std::unique_ptr<Subscription>;

}  // namespace pavlune::platform
