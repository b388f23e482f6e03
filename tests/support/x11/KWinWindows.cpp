// The script answers at once with the present state and then prints a line at every window added, removed,
// activated or minimised; only the last line counts.
#include "support/x11/KWinWindows.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <sstream>

namespace pavlune::test {

namespace {

using namespace std::chrono_literals;

// Learns the state of KWin's windows from lines that a script prints into the compositor's output.
// watch loads the script and builds the object only after a marked line has appeared. Each query
// goes through the transcript again, takes the last marked line and parses the JSON behind the
// marker, so nothing is cached between calls. minimize works the other way, by loading a small
// script that acts on the windows. The session is held by reference and must outlive the object.
constexpr const char* marker = "pavlune-test-windows ";

// The plasma6 flag chooses between the two sets of names in the scripting interface. The removal
// handler passes the id of the leaving window, so that tell leaves it out even if KWin still lists
// it or calls it active. The printed prefix must stay equal to marker, which the C++ side searches
// for.
constexpr const char* watcherScript = R"JS(
var plasma6 = typeof workspace.windowList === "function";
function all() { return plasma6 ? workspace.windowList() : workspace.clientList(); }
function active() { return plasma6 ? workspace.activeWindow : workspace.activeClient; }
function tell(gone) {
    var names = [], list = all();
    for (var i = 0; i < list.length; ++i) {
        if (list[i].normalWindow && String(list[i].internalId) !== gone) names.push(String(list[i].caption));
    }
    var a = active();
    print("pavlune-test-windows " + JSON.stringify({active: a && String(a.internalId) !== gone ? String(a.caption) : "",
                                                   windows: names}));
}
function watch(w) { if (w && w.minimizedChanged) w.minimizedChanged.connect(function () { tell(""); }); }
(plasma6 ? workspace.windowAdded : workspace.clientAdded).connect(function (w) { watch(w); tell(""); });
(plasma6 ? workspace.windowRemoved : workspace.clientRemoved).connect(function (w) { tell(String(w.internalId)); });
(plasma6 ? workspace.windowActivated : workspace.clientActivated).connect(function () { tell(""); });
var existing = all();
for (var i = 0; i < existing.length; ++i) watch(existing[i]);
tell("");
)JS";

}  // namespace

std::unique_ptr<KWinWindows> KWinWindows::watch(const WaylandSession& session, std::string* error) {
    const auto* kwin = session.compositor();
    if (!kwin || !session.loadKWinScript("pavlune-test-windows", watcherScript)) {
        if (error) *error = "KWin did not run the test's window script";
        return nullptr;
    }
    // The script ends with a call to tell, so a line arrives even when no window changes.
    if (!kwin->waitUntilLine(LineMatch::containing(marker), 10s)) {
        if (error) *error = "the test's window script printed nothing";
        return nullptr;
    }
    return std::unique_ptr<KWinWindows>(new KWinWindows(session));
}

KWinWindows::Latest KWinWindows::latest() const {
    Latest latest;
    std::istringstream lines(session_.compositor()->transcript());
    std::string line, last;
    while (std::getline(lines, line)) {
        if (line.find(marker) != std::string::npos) last = line;
    }
    const auto start = last.find(marker);
    // Without a marked line last is still empty, the search finds nothing and the default state is
    // returned.
    if (start == std::string::npos) return latest;
    // With exceptions turned off, text that does not parse, such as a line caught half printed,
    // gives a discarded value. That is not an object, so the check below returns the empty state.
    const auto state = nlohmann::json::parse(last.substr(start + std::string(marker).size()), nullptr, false);
    if (!state.is_object()) return latest;
    latest.active = state.value("active", "");
    if (auto names = state.find("windows"); names != state.end() && names->is_array()) {
        for (const auto& name : *names) {
            if (name.is_string()) latest.windows.push_back(name.get<std::string>());
        }
    }
    return latest;
}

std::string KWinWindows::focused() const { return latest().active; }

std::vector<std::string> KWinWindows::windows() const { return latest().windows; }

bool KWinWindows::minimize(const std::string& caption) const {
    // dump turns the caption into a quoted and escaped literal, so quotes or backslashes in it
    // cannot end the script's string early. Every window with that caption is minimised.
    const std::string script = "var name = " + nlohmann::json(caption).dump() + R"JS(;
var list = typeof workspace.windowList === "function" ? workspace.windowList() : workspace.clientList();
for (var i = 0; i < list.length; ++i) if (String(list[i].caption) === name) list[i].minimized = true;
)JS";
    return session_.loadKWinScript("pavlune-test-minimize", script);
}

}  // namespace pavlune::test
