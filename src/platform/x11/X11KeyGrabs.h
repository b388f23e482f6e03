// A set of passive key grabs on the root window, taken and released together.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace pavlune::platform::x11 {

class XcbConnection;

class X11KeyGrabs {
public:
    struct Grab {
        xcb_keycode_t key = 0;
        std::uint16_t modifiers = 0;
    };

    explicit X11KeyGrabs(XcbConnection& connection) : connection_(connection) {}
    ~X11KeyGrabs() { releaseAll(); }
    X11KeyGrabs(const X11KeyGrabs&) = delete;
    X11KeyGrabs& operator=(const X11KeyGrabs&) = delete;

    // Takes every grab and waits for each verdict. On a refusal (another client holds the combination) releases
    // what this call took and returns the first grab refused.
    std::optional<Grab> takeAll(const std::vector<Grab>& grabs);
    // Takes the grabs without waiting for verdicts (a refused one is simply not held) and ends with one round
    // trip, so all are in place on return.
    void takeAvailable(const std::vector<Grab>& grabs);
    // Returns once the server has released them.
    void releaseAll();
    // Releases every grab this connection holds on the set's keys, whatever the modifiers, with one request per
    // key and without waiting: for a set whose keys no other set on the connection grabs. The server takes the
    // release in order with the connection's later requests.
    void releaseEveryCombination();
    bool empty() const { return held_.empty(); }

private:
    XcbConnection& connection_;
    std::vector<Grab> held_;
};

}  // namespace pavlune::platform::x11
