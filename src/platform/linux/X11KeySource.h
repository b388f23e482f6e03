// The keyboard tap service on X11: each tap gets an X connection of its own, driven by the given event loop.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/EventTap.h"
#include "platform/linux/FdEventLoop.h"

namespace pavlune::platform::linux_ {

class X11KeySource : public EventTapService {
public:
    struct Options {
        // The display to open; $DISPLAY when unset.
        std::optional<std::string> displayName;
        // The preference value "super" or "alt"; Settings::shared() when unset.
        std::function<std::string()> switcherModifier;
        // Whether digits are consumed while switching; Settings::shared() when unset.
        std::function<bool()> numberShortcutsEnabled;
    };

    explicit X11KeySource(std::shared_ptr<FdEventLoop> loop, Options options = {});

    // A separate connection per tap: the XInput version it announces holds for the whole connection.
    std::shared_ptr<EventTap> createTap(Callback callback) override;

private:
    std::shared_ptr<FdEventLoop> loop_;
    Options options_;
};

}  // namespace pavlune::platform::linux_
