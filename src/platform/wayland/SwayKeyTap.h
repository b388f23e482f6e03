// The switcher's keys under sway: the hotkey is a binding added over sway's IPC at run time, whose events start
// a gesture; the gesture's keys then come through a `LayerGestureTap`.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/EventTap.h"
#include "platform/posix/FdEventLoop.h"
#include "platform/wayland/LayerGestureTap.h"
#include "platform/xkb/XkbKeymap.h"

namespace pavlune::platform::wayland {

class SwayIpc;
class WaylandDisplay;

class SwayKeyTap : public EventTap, public std::enable_shared_from_this<SwayKeyTap> {
public:
    using Config = LayerGestureTap::Config;

    // Nothing when the hotkey cannot be bound; a combination the user's configuration already binds is never
    // replaced: it is written to `refusedHotkey` ("Super+Tab") and the binding to `holder`.
    static std::shared_ptr<SwayKeyTap> create(std::shared_ptr<WaylandDisplay> display,
                                              std::shared_ptr<posix::FdEventLoop> loop, const std::string& ipcSocket,
                                              Config config,
                                              EventTapService::Callback callback,
                                              std::optional<std::string>* refusedHotkey = nullptr,
                                              std::optional<std::string>* holder = nullptr);
    ~SwayKeyTap() override;

    void setEnabled(bool enabled) override { gesture_->setEnabled(enabled); }
    bool isEnabled() const override { return gesture_->isEnabled(); }
    void attach() override;
    void detach() override;
    // Moves the hotkey to another modifier; a combination the user's configuration binds keeps the current one.
    void setModifier(xkb::SwitcherModifier modifier);
    bool isSwitching() const { return gesture_->isSwitching(); }
    // Whether the gesture's surface has the keyboard now.
    bool holdsKeyboard() const { return gesture_->holdsKeyboard(); }

    // sway's names of the combinations ("Mod4+Tab", "Mod4+Shift+Tab").
    static std::string swayCombination(xkb::SwitcherModifier modifier, bool reverse);
    // The user's binding of either combination in sway's configuration, as the configuration writes it.
    static std::optional<std::string> userBindingOf(SwayIpc& ipc, xkb::SwitcherModifier modifier);

private:
    SwayKeyTap(std::shared_ptr<posix::FdEventLoop> loop, std::shared_ptr<SwayIpc> ipc,
               std::shared_ptr<LayerGestureTap> gesture);
    void eventArrived(std::uint32_t type, const nlohmann::json& event);
    bool bind(xkb::SwitcherModifier modifier, std::optional<std::string>* refused, std::optional<std::string>* holder);
    void unbind();

    std::shared_ptr<posix::FdEventLoop> loop_;
    std::shared_ptr<SwayIpc> ipc_;
    std::shared_ptr<LayerGestureTap> gesture_;
    std::string token_;
    std::optional<xkb::SwitcherModifier> bound_;
    bool attached_ = false;
};

}  // namespace pavlune::platform::wayland
