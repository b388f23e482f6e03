// sway's layout tree read as the list of application windows, most recently focused first.
#include "platform/wayland/SwayTree.h"

#include <algorithm>

#include "platform/BoundedJson.h"
#include "platform/Utf8Text.h"

namespace pavlune::platform::wayland {

namespace {

// Flattens sway's nested containers into a list of windows by walking them depth first and
// visiting the children of each container in its own focus order. The name of the enclosing
// workspace and whether the scratchpad was entered are handed down the recursion, since a window's
// own node does not tell them. The same single-node reader serves the walk and callers that hold
// one container from an event. After the walk the focused window is moved to the front.
void collect(const nlohmann::json& node, bool inScratchpad, const std::string& workspace, int depth,
             std::vector<SwayWindow>& out) {
    // The depth limit bounds the recursion; whatever lies deeper is left out of the list.
    if (!node.is_object() || depth > BoundedJson::maxDepth) return;
    if (auto window = SwayTree::window(node)) {
        window->hidden = inScratchpad;
        window->workspace = inScratchpad ? std::string() : workspace;
        out.push_back(std::move(*window));
    }
    const auto name = BoundedJson::string(node, "name");
    // Once set, the flag holds for everything below, so a window nested in a scratchpad container
    // is hidden too.
    const bool scratchpad = inScratchpad || name == std::optional<std::string>("__i3_scratch");
    const bool isWorkspace = BoundedJson::string(node, "type") == std::optional<std::string>("workspace");
    // Only a workspace node changes the name passed down; splits and other containers hand on the
    // one they were given.
    const std::string within = isWorkspace ? Utf8Text::repaired(name.value_or(std::string())) : workspace;
    std::vector<const nlohmann::json*> children;
    for (const char* key : {"nodes", "floating_nodes"}) {
        auto list = node.find(key);
        if (list == node.end() || !list->is_array()) continue;
        for (const auto& child : *list) children.push_back(&child);
    }
    // Each container lists its children's ids most recently focused first.
    std::vector<std::int64_t> focus;
    if (auto order = node.find("focus"); order != node.end() && order->is_array()) {
        for (const auto& id : *order) {
            if (id.is_number_integer()) focus.push_back(id.get<std::int64_t>());
        }
    }
    // The rank is the position in the focus list, and a child missing from it ranks last. With
    // focus 7, 3 the child 7 gets 0, child 3 gets 1 and child 9 gets 2.
    auto rank = [&](const nlohmann::json* child) {
        const auto id = BoundedJson::integer(*child, "id");
        const auto at = id ? std::find(focus.begin(), focus.end(), *id) : focus.end();
        return static_cast<std::size_t>(at - focus.begin());
    };
    // The sort is stable so that children of equal rank keep their order, tiled ones before
    // floating ones.
    std::stable_sort(children.begin(), children.end(),
                     [&](const nlohmann::json* a, const nlohmann::json* b) { return rank(a) < rank(b); });
    for (const auto* child : children) collect(*child, scratchpad, within, depth + 1, out);
}

}  // namespace

// Containers that only group others carry no pid and are turned away here, though their type is
// also con. The hidden flag and the workspace stay at their defaults, as only the walk knows them.
std::optional<SwayWindow> SwayTree::window(const nlohmann::json& container) {
    if (!container.is_object()) return std::nullopt;
    const auto type = BoundedJson::string(container, "type");
    if (type != std::optional<std::string>("con") && type != std::optional<std::string>("floating_con")) {
        return std::nullopt;
    }
    const auto pid = BoundedJson::integer(container, "pid");
    const auto id = BoundedJson::integer(container, "id");
    // The range is checked on the wide integer, before the cast to pid_t could change its value.
    if (!pid || *pid <= 0 || *pid > 0x3fffffff || !id) return std::nullopt;
    SwayWindow window;
    window.conId = *id;
    window.pid = static_cast<pid_t>(*pid);
    window.focused = BoundedJson::boolean(container, "focused").value_or(false);
    window.appId = Utf8Text::repaired(BoundedJson::string(container, "app_id").value_or(std::string()));
    window.title = Utf8Text::repaired(BoundedJson::string(container, "name").value_or(std::string()));
    window.xwayland = BoundedJson::string(container, "shell") == std::optional<std::string>("xwayland");
    if (auto properties = container.find("window_properties");
        properties != container.end() && properties->is_object()) {
        window.xClass = Utf8Text::repaired(BoundedJson::string(*properties, "class").value_or(std::string()));
        window.xInstance = Utf8Text::repaired(BoundedJson::string(*properties, "instance").value_or(std::string()));
        // X properties are enough to mark the window as Xwayland, even when the shell field is
        // absent.
        window.xwayland = true;
    }
    return window;
}

std::vector<SwayWindow> SwayTree::windows(const nlohmann::json& tree) {
    std::vector<SwayWindow> result;
    collect(tree, false, std::string(), 0, result);
    // The focused window leads, wherever the focus lists put its workspace.
    std::stable_partition(result.begin(), result.end(), [](const SwayWindow& w) { return w.focused; });
    return result;
}

}  // namespace pavlune::platform::wayland
