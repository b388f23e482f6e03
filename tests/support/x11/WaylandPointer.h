// A mouse for tests on a wlroots compositor (zwlr_virtual_pointer_v1): moves to a point of the output layout and
// clicks, each step handled by the compositor when a call returns. Its presence gives the seat a pointer, as
// plugging in a mouse would.
#pragma once

#include <memory>
#include <string>

namespace pavlune::test {

class WaylandPointer {
public:
    // Nothing when the compositor cannot be reached or offers no virtual pointers. `socket`: a full path;
    // `width` × `height`: the output layout's size, which absolute moves are given in.
    static std::unique_ptr<WaylandPointer> connect(const std::string& socket, int width, int height,
                                                   std::string* error = nullptr);
    ~WaylandPointer();
    WaylandPointer(const WaylandPointer&) = delete;
    WaylandPointer& operator=(const WaylandPointer&) = delete;

    bool moveTo(int x, int y);
    // The left button down and up.
    bool click();

    struct State;

private:
    explicit WaylandPointer(std::unique_ptr<State> state);

    std::unique_ptr<State> state_;
};

}  // namespace pavlune::test
