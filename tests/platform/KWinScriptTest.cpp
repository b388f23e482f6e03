// Pavlune's KWin script run in Qt's JavaScript engine (the engine KWin runs its scripts in) against a workspace
// made to each of KWin's two scripting interfaces, KWin 5's and Plasma 6's names: what it registers, reports,
// and does with the bridge's commands.
#include "platform/kwin/KWinScript.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJSEngine>
#include <QJSValue>
#include <QString>

#include <nlohmann/json.hpp>

namespace pavlune::platform::kwin {
namespace {

// The host KWin offers a script, recorded: callDBus, registerShortcut, print; and a workspace of three windows,
// one hidden from the taskbar, named as `plasma6` says.
constexpr const char* host = R"JS(
var recorded = {calls: [], shortcuts: [], printed: []};
var pendingPoll = null;
function signal() {
    return {handlers: [], connect: function (f) { this.handlers.push(f); },
            emit: function (a) { for (var i = 0; i < this.handlers.length; ++i) this.handlers[i](a); }};
}
function makeWindow(id, pid, caption) {
    return {internalId: id, pid: pid, resourceClass: caption.toLowerCase(), desktopFileName: "", caption: caption,
            minimized: false, normalWindow: true, dialog: false, skipTaskbar: false, closed: false,
            minimizedChanged: signal(), captionChanged: signal(), closeWindow: function () { this.closed = true; }};
}
function callDBus(service, path, iface, method) {
    var args = Array.prototype.slice.call(arguments, 4);
    if (args.length && typeof args[args.length - 1] === "function") pendingPoll = args.pop();
    recorded.calls.push({service: service, path: path, iface: iface, method: method, args: args});
}
function registerShortcut(name, text, keys, callback) {
    recorded.shortcuts.push({name: name, keys: keys, run: callback});
}
function print(text) { recorded.printed.push(String(text)); }
var a = makeWindow("{a}", 10, "Alpha"), b = makeWindow("{b}", 20, "Bravo"), hidden = makeWindow("{h}", 30, "Hidden");
hidden.skipTaskbar = true;
var list = [a, b, hidden];
var workspace = plasma6
    ? {windowList: function () { return list; }, activeWindow: a, windowAdded: signal(), windowRemoved: signal(),
       windowActivated: signal()}
    : {clientList: function () { return list; }, activeClient: a, clientAdded: signal(), clientRemoved: signal(),
       clientActivated: signal()};
function active() { return plasma6 ? workspace.activeWindow : workspace.activeClient; }
function lastReport() {
    for (var i = recorded.calls.length - 1; i >= 0; --i)
        if (recorded.calls[i].method === "report") return JSON.parse(recorded.calls[i].args[0]);
    return null;
}
function methods() { return recorded.calls.map(function (c) { return c.method; }).join(","); }
)JS";

// Evaluates `code` once: an expression's value as JSON (discarded for a statement).
nlohmann::json run(QJSEngine& engine, const char* code) {
    const QJSValue value = engine.evaluate(QString::fromUtf8(code));
    EXPECT_FALSE(value.isError()) << code << ": " << value.toString().toStdString();
    engine.globalObject().setProperty("lastValue", value);
    return nlohmann::json::parse(engine.evaluate("JSON.stringify(lastValue)").toString().toStdString(), nullptr, false);
}

TEST(KWinScriptTest, RunsAgainstKWin5AndPlasma6Alike) {
    const KWinScript::Bridge bridge{":1.42", "/Pavlune/KWinBridge", "io.github.pavlune.KWinBridge"};
    // The engine wants an application object, as inside KWin.
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "pavlune_tests_platform";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
    for (const bool plasma6 : {false, true}) {
        SCOPED_TRACE(plasma6 ? "Plasma 6" : "KWin 5");
        QJSEngine engine;
        engine.evaluate(plasma6 ? "var plasma6 = true;" : "var plasma6 = false;");
        ASSERT_FALSE(engine.evaluate(host).isError());
        const QJSValue loaded = engine.evaluate(QString::fromStdString(KWinScript::source(bridge, "Super+Tab")));
        ASSERT_FALSE(loaded.isError()) << loaded.toString().toStdString() << " at line "
                                       << loaded.property("lineNumber").toInt();

        // The two shortcuts in Plasma's words; each calls its method on the bridge.
        EXPECT_EQ(run(engine, "recorded.shortcuts.map(function (s) { return [s.name, s.keys]; })"),
                  nlohmann::json::parse(R"([["Pavlune Super+Tab", "Meta+Tab"],
                                            ["Pavlune Super+Tab reverse", "Meta+Shift+Tab"]])"));
        // At once: a report of the windows a user switches to, and the standing call for commands.
        EXPECT_EQ(run(engine, "methods()"), "report,nextCommand");
        EXPECT_EQ(run(engine, "recorded.calls[0].service + ' ' + recorded.calls[0].path + ' ' + recorded.calls[0].iface"),
                  ":1.42 /Pavlune/KWinBridge io.github.pavlune.KWinBridge");
        const auto first = run(engine, "lastReport()");
        EXPECT_EQ(first["active"], "{a}");
        ASSERT_EQ(first["windows"].size(), 2u) << first.dump();
        EXPECT_EQ(first["windows"][1],
                  nlohmann::json::parse(R"({"id": "{b}", "pid": 20, "resourceClass": "bravo", "desktopFile": "",
                                            "caption": "Bravo", "minimized": false})"));
        run(engine, "recorded.shortcuts[0].run(), recorded.shortcuts[1].run()");
        EXPECT_EQ(run(engine, "methods()"), "report,nextCommand,hotkey,reverseHotkey");

        // Commands: Bravo, minimised, comes back in front; Alpha is asked to close; what names no window or no
        // verb changes nothing. Then the script asks again.
        run(engine, "b.minimized = true, pendingPoll(\"activate {b}\\nclose {a}\\nactivate {gone}\\nnonsense\\n\")");
        EXPECT_EQ(run(engine, "[active().internalId, b.minimized, a.closed, hidden.closed]"),
                  nlohmann::json::parse(R"(["{b}", false, true, false])"));
        EXPECT_EQ(run(engine, "recorded.calls.filter(function (c) { return c.method === 'nextCommand'; }).length"), 2);
        // An empty answer (the bridge had nothing for a while) is only a reason to ask again.
        run(engine, "pendingPoll('')");
        EXPECT_EQ(run(engine, "recorded.calls.filter(function (c) { return c.method === 'nextCommand'; }).length"), 3);

        // A window going is left out of the report KWin's removal signal brings, though KWin may still list it.
        run(engine, plasma6 ? "workspace.windowRemoved.emit(a)" : "workspace.clientRemoved.emit(a)");
        EXPECT_EQ(run(engine, "lastReport().windows.map(function (w) { return w.id; })"),
                  nlohmann::json::parse(R"(["{b}"])"));
        // A new window is reported and watched: its minimising is reported too.
        run(engine, "var c = makeWindow('{c}', 40, 'Charlie'); list.push(c);");
        run(engine, plasma6 ? "workspace.windowAdded.emit(c)" : "workspace.clientAdded.emit(c)");
        run(engine, "c.minimized = true, c.minimizedChanged.emit()");
        EXPECT_EQ(run(engine, "lastReport().windows.filter(function (w) { return w.id === '{c}'; })[0].minimized"),
                  true);
        EXPECT_EQ(run(engine, "recorded.printed"), nlohmann::json::array());
    }
}

}  // namespace
}  // namespace pavlune::platform::kwin
