// The switcher's keys under sway: a run-time binding starts the gesture.
#include "platform/wayland/SwayKeyTap.h"

#include <unistd.h>

#include "platform/BoundedJson.h"
#include "platform/Log.h"
#include "platform/Services.h"
#include "platform/wayland/SwayConfigBindings.h"
#include "platform/wayland/SwayIpc.h"
#include "platform/wayland/SwayIpcMessage.h"
#include "platform/wayland/WaylandDisplay.h"

namespace pavlune::platform::wayland {

namespace {

// Adds the hotkey to the running sway as two bindings whose command is a nop carrying a token of
// this process, and starts a gesture when sway reports that command as run. The modifier is bound
// during creation, so a tap that exists has had its keys accepted; attaching then subscribes to
// events and attaches the gesture tap. The modifier now bound is the state that binding,
// unbinding, reloads and modifier changes share. Requests and events use the same connection.
void log(const std::string& line) {
    if (auto& log = platform::services().log) log->write(line);
}

}  // namespace

// Every modifier but super becomes Mod1. The search of the configuration, bind and unbind all take
// their names from here, so what is removed is spelled exactly as what was added.
std::string SwayKeyTap::swayCombination(xkb::SwitcherModifier modifier, bool reverse) {
    const std::string base = modifier == xkb::SwitcherModifier::super ? "Mod4" : "Mod1";
    return base + (reverse ? "+Shift+Tab" : "+Tab");
}

std::shared_ptr<SwayKeyTap> SwayKeyTap::create(std::shared_ptr<WaylandDisplay> display,
                                               std::shared_ptr<posix::FdEventLoop> loop, const std::string& ipcSocket,
                                               Config config, EventTapService::Callback callback,
                                               std::optional<std::string>* refusedHotkey,
                                               std::optional<std::string>* holder) {
    auto ipc = SwayIpc::connect(ipcSocket);
    if (!ipc) {
        log("[Pavlune][TAP] sway's IPC socket cannot be reached");
        return nullptr;
    }
    // Read before config is moved into the gesture tap, because bind still needs it afterwards.
    const auto modifier = config.modifier;
    auto gesture = LayerGestureTap::create(std::move(display), std::move(config), std::move(callback));
    if (!gesture) return nullptr;
    std::shared_ptr<SwayKeyTap> tap(new SwayKeyTap(std::move(loop), std::move(ipc), std::move(gesture)));
    // Null can mean the socket, the gesture tap or the binding failed; refusedHotkey and holder
    // are filled only when the user's configuration holds the keys.
    if (!tap->bind(modifier, refusedHotkey, holder)) return nullptr;
    return tap;
}

// The process id keeps the tokens of two running instances apart: process 4242 uses
// pavlune-switch-4242 and passes over events that carry another number.
SwayKeyTap::SwayKeyTap(std::shared_ptr<posix::FdEventLoop> loop, std::shared_ptr<SwayIpc> ipc,
                       std::shared_ptr<LayerGestureTap> gesture)
    : loop_(std::move(loop)),
      ipc_(std::move(ipc)),
      gesture_(std::move(gesture)),
      token_("pavlune-switch-" + std::to_string(::getpid())) {}

// The bindings live in sway and not in this object, so they must be removed explicitly, while the
// connection is still held.
SwayKeyTap::~SwayKeyTap() {
    detach();
    unbind();
}

// A missing or malformed reply also gives nothing, which bind treats as no binding of the user's.
std::optional<std::string> SwayKeyTap::userBindingOf(SwayIpc& ipc, xkb::SwitcherModifier modifier) {
    auto reply = ipc.request(SwayIpcMessage::getConfig);
    if (!reply || !reply->is_object()) return std::nullopt;
    const auto config = BoundedJson::string(*reply, "config").value_or(std::string());
    // The forward combination is looked up first, so its holder is the one reported when both are
    // taken.
    for (bool reverse : {false, true}) {
        if (auto held = SwayConfigBindings::holderOf(config, swayCombination(modifier, reverse))) return held;
    }
    return std::nullopt;
}

bool SwayKeyTap::bind(xkb::SwitcherModifier modifier, std::optional<std::string>* refused,
                      std::optional<std::string>* holder) {
    // A run-time binding silently replaces the user's own of the same keys: read theirs first.
    if (auto held = userBindingOf(*ipc_, modifier)) {
        log("[Pavlune][TAP] " + xkb::hotkeyName(modifier) + " is bound in sway's configuration (" + *held +
            "); it is left to that binding");
        if (refused) *refused = xkb::hotkeyName(modifier);
        if (holder) *holder = *held;
        return false;
    }
    // The old pair goes only after the check above, so a combination held by the user leaves the
    // current hotkey working.
    unbind();
    // A nop does nothing in sway but still produces a binding event with its text. For super in
    // process 4242 the commands are nop pavlune-switch-4242 on Mod4+Tab and nop
    // pavlune-switch-4242-reverse on Mod4+Shift+Tab.
    const auto outcomes = ipc_->run("bindsym --no-repeat " + swayCombination(modifier, false) + " nop " + token_ +
                                    "; bindsym --no-repeat " + swayCombination(modifier, true) + " nop " + token_ +
                                    "-reverse");
    // The count is tested first because a shorter list has no second element to read.
    if (outcomes.size() != 2 || !outcomes[0].success || !outcomes[1].success) {
        log("[Pavlune][TAP] sway refused the hotkey's binding" +
            (outcomes.empty() ? std::string() : ": " + outcomes.front().error + outcomes.back().error));
        return false;
    }
    bound_ = modifier;
    gesture_->setModifier(modifier);
    return true;
}

void SwayKeyTap::unbind() {
    // With nothing bound there is nothing to send, so bind can call this on first use and the
    // destructor after a failed creation.
    if (!bound_) return;
    ipc_->run("unbindsym --no-repeat " + swayCombination(*bound_, false) + "; unbindsym --no-repeat " +
              swayCombination(*bound_, true));
    bound_.reset();
}

void SwayKeyTap::attach() {
    if (attached_) return;
    attached_ = true;
    // The connection is owned by this object and stores the handler, so a strong pointer here
    // would form a cycle and the destructor would never run.
    ipc_->onEvent = [weak = weak_from_this()](std::uint32_t type, const nlohmann::json& event) {
        if (auto self = weak.lock()) self->eventArrived(type, event);
    };
    ipc_->onClosed = [] { log("[Pavlune][TAP] sway's IPC connection closed; the hotkey is gone with it"); };
    // Both handlers are in place before the subscription, so the first event already finds them.
    // The workspace events are wanted for reloads.
    if (loop_) ipc_->subscribe({"binding", "workspace"}, *loop_);
    gesture_->attach();
}

// The bindings stay in sway: the keys remain taken, but their events reach no handler until the
// next attach.
void SwayKeyTap::detach() {
    if (!attached_) return;
    attached_ = false;
    gesture_->detach();
    ipc_->onEvent = nullptr;
}

void SwayKeyTap::setModifier(xkb::SwitcherModifier modifier) {
    if (bound_ == modifier) return;
    // Kept because bind clears bound_ before it asks for the new pair. With alt bound and super
    // refused by sway, the second call puts alt back.
    const auto previous = bound_;
    if (!bind(modifier, nullptr, nullptr) && previous) bind(*previous, nullptr, nullptr);
}

void SwayKeyTap::eventArrived(std::uint32_t type, const nlohmann::json& event) {
    if (type == SwayIpcMessage::workspaceEvent) {
        // A reload drops every binding added at run time.
        if (BoundedJson::string(event, "change") == std::optional<std::string>("reload") && bound_) {
            const auto modifier = *bound_;
            // Cleared first so that bind does not ask sway to remove bindings the reload has
            // already dropped. Bind also reads the new configuration, which may now hold the keys
            // itself.
            bound_.reset();
            if (bind(modifier, nullptr, nullptr)) {
                log("[Pavlune][TAP] sway reloaded its configuration; the hotkey is bound again");
            } else {
                log("[Pavlune][TAP] the hotkey could not be bound again");
            }
        }
        return;
    }
    if (type != SwayIpcMessage::bindingEvent) return;

    const auto binding = event.find("binding");
    if (binding == event.end() || !binding->is_object()) return;
    const auto command = BoundedJson::string(*binding, "command").value_or(std::string());
    // Events of the user's own bindings arrive here too. The whole command is compared, so the
    // reverse token does not also count as the forward one.
    if (command == "nop " + token_) gesture_->hotkeyPressed(false);
    if (command == "nop " + token_ + "-reverse") gesture_->hotkeyPressed(true);
}

}  // namespace pavlune::platform::wayland
