// The session keyboard tap: (type, key code, flags) triples in, "let through or swallow" out.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pavlune::platform {

struct KeyEvent {
    KeyEvent() = default;
    KeyEvent(std::uint32_t eventType, std::uint16_t code, std::uint64_t modifierFlags,
             std::optional<std::uint32_t> serverTime = std::nullopt)
        : type(eventType), keyCode(code), flags(modifierFlags), time(serverTime) {}

    std::uint32_t type = 0;
    std::uint16_t keyCode = 0;
    std::uint64_t flags = 0;
    // The window server's time stamp of the event, which activations it causes pass on; absent when unknown.
    std::optional<std::uint32_t> time;
};

class EventTap {
public:
    virtual ~EventTap() = default;
    // May be called from a background thread.
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isEnabled() const = 0;
    // Starts or stops delivery on the main thread's event loop.
    virtual void attach() = 0;
    virtual void detach() = 0;
};

class EventTapService {
public:
    // Returns true to let the event through, false to swallow it. Runs on the main thread.
    using Callback = std::function<bool(const KeyEvent&)>;
    virtual ~EventTapService() = default;
    // Nothing when the tap cannot be created.
    virtual std::shared_ptr<EventTap> createTap(Callback callback) = 0;
    // The hotkey ("Super+Tab") another program held when the last createTap() failed; nothing when that
    // creation failed for another reason or succeeded.
    virtual std::optional<std::string> refusedHotkey() const { return std::nullopt; }
};

}  // namespace pavlune::platform
