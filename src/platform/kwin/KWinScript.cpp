// The script's text. Strings from outside go in as JSON literals, which JavaScript reads as they are.
#include "platform/kwin/KWinScript.h"

#include <nlohmann/json.hpp>

#include "platform/BoundedJson.h"

namespace pavlune::platform::kwin {

namespace {

// Builds the JavaScript text that KWin runs. source() writes two declarations, bridge and
// shortcuts, in front of the constant body, whose functions and top-level statements read them as
// globals. literal() passes each outside string through JSON, so a quote or backslash in it cannot
// end the string early. On loading, the body registers both shortcuts, connects the window
// signals, sends a first report and starts polling; each successful answer starts the next poll.
// The body spells out the method names it calls, so they have to stay equal to the constants in
// KWinScript that the bridge compares against.
std::string literal(const std::string& text) { return BoundedJson::dump(nlohmann::json(text)); }

// Every command the bridge answers with is "<verb> <window id>"; several arrive a line each.
constexpr const char* body = R"JS(
var plasma6 = typeof workspace.windowList === "function";
function windows() { return plasma6 ? workspace.windowList() : workspace.clientList(); }
function activeWindow() { return plasma6 ? workspace.activeWindow : workspace.activeClient; }
function call(method, argument) {
    if (argument === undefined) callDBus(bridge.service, bridge.path, bridge.iface, method);
    else callDBus(bridge.service, bridge.path, bridge.iface, method, argument);
}
// The windows a user switches to: not panels, docks, menus, nor what hides from the taskbar.
function counts(w) { return !!w && (w.normalWindow || w.dialog) && !w.skipTaskbar; }
// `gone`: the id of a window being removed, which KWin may still list.
function report(gone) {
    var all = windows(), listed = [];
    for (var i = 0; i < all.length; ++i) {
        var w = all[i];
        if (!counts(w) || String(w.internalId) === gone) continue;
        listed.push({id: String(w.internalId), pid: w.pid, resourceClass: String(w.resourceClass || ""),
                     desktopFile: String(w.desktopFileName || ""), caption: String(w.caption || ""),
                     minimized: !!w.minimized});
    }
    var active = activeWindow();
    var activeId = active && counts(active) && String(active.internalId) !== gone ? String(active.internalId) : "";
    call("report", JSON.stringify({windows: listed, active: activeId}));
}
function watch(w) {
    if (!w) return;
    if (w.minimizedChanged) w.minimizedChanged.connect(function () { report(""); });
    if (w.captionChanged) w.captionChanged.connect(function () { report(""); });
}
function find(id) {
    var all = windows();
    for (var i = 0; i < all.length; ++i) if (String(all[i].internalId) === id) return all[i];
    return null;
}
function run(command) {
    var space = command.indexOf(" ");
    if (space < 0) return;
    var verb = command.substring(0, space), w = find(command.substring(space + 1));
    if (!w) return;
    if (verb === "activate") {
        if (w.minimized) w.minimized = false;
        if (plasma6) workspace.activeWindow = w; else workspace.activeClient = w;
    } else if (verb === "close") {
        w.closeWindow();
    }
}
// The bridge answers when it has commands, or after a while with none: a call that failed ends the polling,
// since KWin calls back only on success, and the bridge is gone then.
function poll() {
    callDBus(bridge.service, bridge.path, bridge.iface, "nextCommand", function (commands) {
        var lines = String(commands || "").split("\n");
        for (var i = 0; i < lines.length; ++i) {
            try { run(lines[i]); } catch (e) { print("pavlune: " + e); }
        }
        poll();
    });
}
registerShortcut(shortcuts.forward.name, "Pavlune: switch applications", shortcuts.forward.keys,
                 function () { call("hotkey"); });
registerShortcut(shortcuts.reverse.name, "Pavlune: switch applications backwards", shortcuts.reverse.keys,
                 function () { call("reverseHotkey"); });
(plasma6 ? workspace.windowAdded : workspace.clientAdded).connect(function (w) { watch(w); report(""); });
(plasma6 ? workspace.windowRemoved : workspace.clientRemoved).connect(function (w) {
    report(w ? String(w.internalId) : "");
});
(plasma6 ? workspace.windowActivated : workspace.clientActivated).connect(function () { report(""); });
var existing = windows();
for (var i = 0; i < existing.length; ++i) watch(existing[i]);
report("");
poll();
)JS";

}  // namespace

// "Super+Tab" gives "Pavlune Super+Tab" forwards and "Pavlune Super+Tab reverse" backwards. The
// suffix keeps the two registrations apart, and the hotkey goes in as written, not in KWin's
// spelling.
std::string KWinScript::actionName(const std::string& hotkey, bool reverse) {
    return "Pavlune " + hotkey + (reverse ? " reverse" : "");
}

std::string KWinScript::keySequence(const std::string& hotkey, bool reverse) {
    std::string keys = hotkey;
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test; 6 is the length of "Super+". "Super+Tab" becomes "Meta+Tab", while "Alt+Tab" passes
    // through unchanged.
    if (keys.rfind("Super+", 0) == 0) keys = "Meta+" + keys.substr(6);
    // Shift goes in right before the last key: in "Meta+Tab" the last plus is at 4, so the
    // insertion at 5 gives "Meta+Shift+Tab". Without a plus, npos + 1 wraps to 0 and "Tab" becomes
    // "Shift+Tab".
    if (reverse) keys.insert(keys.rfind('+') + 1, "Shift+");
    return keys;
}

std::string KWinScript::source(const Bridge& bridge, const std::string& hotkey) {
    std::string text = "// Pavlune's link to KWin, written by Pavlune at start and unloaded when it quits.\n";
    // The property names service, path and iface are what the body's callDBus calls read; renaming
    // one here means renaming it there.
    text += "var bridge = {service: " + literal(bridge.service) + ", path: " + literal(bridge.path) +
            ", iface: " + literal(bridge.interface) + "};\n";
    // Name and keys of both directions come from the same hotkey, so an action's name always tells
    // which combination it was registered with.
    text += "var shortcuts = {forward: {name: " + literal(actionName(hotkey, false)) +
            ", keys: " + literal(keySequence(hotkey, false)) + "}, reverse: {name: " +
            literal(actionName(hotkey, true)) + ", keys: " + literal(keySequence(hotkey, true)) + "}};\n";
    // The body has to come last: its top-level code calls registerShortcut and report() at once,
    // and both need the variables assigned above.
    return text + body;
}

}  // namespace pavlune::platform::kwin
