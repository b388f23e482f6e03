// The compositor's windows from wlr-foreign-toplevel, dispatched at each question.
#include "support/x11/ToplevelWatcher.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace pavlune::test {

namespace {

// Keeps a list of the compositor's toplevel windows and answers questions about it. connect()
// binds the manager from the registry; the manager's listener then adds a Window for each handle,
// and the handle's listener fills in its fields. Listeners run only inside the round trips made
// here, so the list changes at no other time and needs no lock. Each question calls sync() first,
// which takes in the news and then drops closed windows.
struct Window {
    zwlr_foreign_toplevel_handle_v1* handle = nullptr;
    std::string appId;
    bool activated = false;
    bool closed = false;
};

}  // namespace

struct ToplevelWatcher::State {
    wl_display* display = nullptr;
    zwlr_foreign_toplevel_manager_v1* manager = nullptr;
    // Held by pointer because each handle's listener keeps the address of its Window, which must
    // not move when the vector grows.
    std::vector<std::unique_ptr<Window>> windows;

    // The proxies go before the connection they belong to.
    ~State() {
        for (auto& window : windows) zwlr_foreign_toplevel_handle_v1_destroy(window->handle);
        if (manager) zwlr_foreign_toplevel_manager_v1_destroy(manager);
        if (display) wl_display_disconnect(display);
    }
    bool sync() {
        // When this returns, the events the compositor sent before its answer have been dispatched
        // to the listeners.
        if (wl_display_roundtrip(display) < 0) return false;
        std::erase_if(windows, [](const auto& window) {
            // The closed event only sets a flag. Handle and Window go together here, after
            // dispatching, so no listener is left with a dangling pointer.
            if (window->closed) zwlr_foreign_toplevel_handle_v1_destroy(window->handle);
            return window->closed;
        });
        return true;
    }
};

namespace {

Window* window(void* data) { return static_cast<Window*>(data); }

// The entries follow the protocol's event order: title, app_id, output enter, output leave, state,
// done, closed, parent.
const zwlr_foreign_toplevel_handle_v1_listener windowEvents = {
    [](void*, zwlr_foreign_toplevel_handle_v1*, const char*) {},
    [](void* data, zwlr_foreign_toplevel_handle_v1*, const char* appId) { window(data)->appId = appId ? appId : ""; },
    [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},
    [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},
    [](void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
        // Each state event carries the full set, so a window missing the activated entry has lost
        // the focus. The array's size is in bytes: 8 means two states.
        window(data)->activated = false;
        const auto* state = static_cast<const std::uint32_t*>(states->data);
        for (std::size_t i = 0; i < states->size / sizeof(std::uint32_t); ++i) {
            if (state[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED) window(data)->activated = true;
        }
    },
    [](void*, zwlr_foreign_toplevel_handle_v1*) {},
    [](void* data, zwlr_foreign_toplevel_handle_v1*) { window(data)->closed = true; },
    [](void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {},
};

const zwlr_foreign_toplevel_manager_v1_listener managerEvents = {
    [](void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle) {
        auto* state = static_cast<ToplevelWatcher::State*>(data);
        auto window = std::make_unique<Window>();
        window->handle = handle;
        // Attached at once, since events dispatched to a handle without a listener are lost.
        zwlr_foreign_toplevel_handle_v1_add_listener(handle, &windowEvents, window.get());
        state->windows.push_back(std::move(window));
    },
    [](void*, zwlr_foreign_toplevel_manager_v1*) {},
};

void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
    auto* state = static_cast<ToplevelWatcher::State*>(data);
    if (std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) == 0 && !state->manager) {
        // Version 3 brought the parent event, the last one listened to. A compositor offering 2
        // gets 2, one offering 4 gets 3.
        state->manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(wl_registry_bind(
            registry, name, &zwlr_foreign_toplevel_manager_v1_interface, std::min<std::uint32_t>(version, 3)));
        zwlr_foreign_toplevel_manager_v1_add_listener(state->manager, &managerEvents, state);
    }
}

void globalRemove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener registryListener{global, globalRemove};

}  // namespace

std::unique_ptr<ToplevelWatcher> ToplevelWatcher::connect(const std::string& socket, std::string* error) {
    auto state = std::make_unique<State>();
    state->display = wl_display_connect(socket.c_str());
    if (!state->display) {
        if (error) *error = "cannot connect to " + socket;
        return nullptr;
    }
    wl_registry* registry = wl_display_get_registry(state->display);
    wl_registry_add_listener(registry, &registryListener, state.get());
    // The first round trip brings the globals and binds the manager; the sync() below brings the
    // windows sent in answer to that.
    wl_display_roundtrip(state->display);
    wl_registry_destroy(registry);
    if (!state->manager) {
        if (error) *error = "the compositor tells no windows (no zwlr_foreign_toplevel_manager_v1)";
        return nullptr;
    }
    state->sync();
    return std::unique_ptr<ToplevelWatcher>(new ToplevelWatcher(std::move(state)));
}

ToplevelWatcher::ToplevelWatcher(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here, where State is a complete type, as unique_ptr needs to delete it.
ToplevelWatcher::~ToplevelWatcher() = default;

std::string ToplevelWatcher::focused() {
    state_->sync();
    for (const auto& window : state_->windows) {
        if (window->activated) return window->appId;
    }
    return {};
}

std::vector<std::string> ToplevelWatcher::windows() {
    state_->sync();
    std::vector<std::string> names;
    // Two windows of one application give its name twice, and a window without an app_id gives an
    // empty string.
    for (const auto& window : state_->windows) names.push_back(window->appId);
    return names;
}

}  // namespace pavlune::test
