// What a Wayland compositor shows as its windows and which one has the focus, read the way a taskbar reads it
// (wlr-foreign-toplevel) on a connection of the test's own: the judge of where a gesture left the user.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace pavlune::test {

class ToplevelWatcher {
public:
    // Nothing when the compositor cannot be reached or tells no windows. `socket`: a full path.
    static std::unique_ptr<ToplevelWatcher> connect(const std::string& socket, std::string* error = nullptr);
    ~ToplevelWatcher();
    ToplevelWatcher(const ToplevelWatcher&) = delete;
    ToplevelWatcher& operator=(const ToplevelWatcher&) = delete;

    // After a round trip with the compositor: the app_id of the window with the focus (empty when none has it),
    // and every window's app_id.
    std::string focused();
    std::vector<std::string> windows();

    struct State;

private:
    explicit ToplevelWatcher(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace pavlune::test
