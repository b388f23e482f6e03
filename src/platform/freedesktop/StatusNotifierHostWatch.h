// Whether a StatusNotifierItem host (its watcher service on the session bus) is there, followed as it comes and
// goes: where tray icons live on Wayland and on the desktops that speak StatusNotifierItem.
#pragma once

#include <functional>
#include <memory>

namespace pavlune::platform::freedesktop {

class StatusNotifierHostWatch {
public:
    // Nothing without a session bus. `onChanged` runs on the main thread when the watcher comes or goes.
    static std::unique_ptr<StatusNotifierHostWatch> start(std::function<void(bool available)> onChanged);
    ~StatusNotifierHostWatch();
    bool available() const;

private:
    struct Impl;
    explicit StatusNotifierHostWatch(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace pavlune::platform::freedesktop
