// A scripted keyboard tap: tests inject key events, see what was swallowed, and switch the tap off as the desktop would.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/EventTap.h"
#include "platform/KeyCodes.h"

namespace pavlune::platform::sim {

class SimEventTap : public EventTap {
public:
    enum class Operation { enable, disable, attach, detach };
    // How the desktop switches a tap off.
    enum class Disable { byTimeout, byUserInput, silently };

    explicit SimEventTap(EventTapService::Callback callback) : callback_(std::move(callback)) {}

    void setEnabled(bool enabled) override;
    bool isEnabled() const override;
    void attach() override;
    void detach() override;

    // Delivers the event as the desktop would: nothing (unseen, passes) unless attached and enabled;
    // otherwise whether the callback let it through (true) or swallowed it (false).
    std::optional<bool> inject(const KeyEvent& event);
    // Switches the tap off; a notice reaches the callback while attached, as it does on a real desktop.
    void disableBySystem(Disable how);

    bool isAttached() const;
    // Calls made on the tap, in order.
    std::vector<Operation> operations() const;
    std::size_t count(Operation operation) const;

private:
    void record(Operation operation);

    const EventTapService::Callback callback_;
    mutable std::mutex mutex_;
    bool enabled_ = false;
    bool attached_ = false;
    std::vector<Operation> operations_;
};

class SimEventTapService : public EventTapService {
public:
    std::shared_ptr<EventTap> createTap(Callback callback) override;

    // The most recently created tap, if any.
    std::shared_ptr<SimEventTap> tap() const { return taps_.empty() ? nullptr : taps_.back(); }
    std::size_t creationAttempts() const { return attempts_; }

    // Makes every following creation fail.
    bool failCreation = false;

private:
    std::vector<std::shared_ptr<SimEventTap>> taps_;
    std::size_t attempts_ = 0;
};

}  // namespace pavlune::platform::sim
