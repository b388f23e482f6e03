// What KWin shows as its windows and which one is active, told by a script of the test's own that KWin runs and
// that prints each change on KWin's output: the judge of where a gesture left the user under KDE Plasma, where
// no taskbar protocol is open to a test. Windows are named by their captions.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/x11/WaylandSession.h"

namespace pavlune::test {

class KWinWindows {
public:
    // Nothing when KWin would not run the script or it printed nothing.
    static std::unique_ptr<KWinWindows> watch(const WaylandSession& session, std::string* error = nullptr);

    // As of the script's latest line: the active window's caption (empty when none is active: our panel has the
    // keyboard then), and every window's.
    std::string focused() const;
    std::vector<std::string> windows() const;
    // Minimises the window of that caption, through a script of its own; false when KWin would not run it.
    bool minimize(const std::string& caption) const;

private:
    explicit KWinWindows(const WaylandSession& session) : session_(session) {}
    struct Latest {
        std::string active;
        std::vector<std::string> windows;
    };
    Latest latest() const;

    const WaylandSession& session_;
};

}  // namespace pavlune::test
